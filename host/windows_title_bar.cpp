#include "windows_title_bar.h"

#include <dwmapi.h>

namespace nidora::host {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers lack the name.
constexpr DWORD immersiveDarkMode = 20;

bool readAppsUseLightTheme(DWORD& value)
{
    DWORD size = sizeof(value);
    return RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size)
        == ERROR_SUCCESS;
}

} // namespace

void applyTitleBarTheme(HWND window)
{
    DWORD lightTheme = 1;
    if (!readAppsUseLightTheme(lightTheme))
        return;
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, immersiveDarkMode, &dark, sizeof(dark));
}

bool isThemeChangeMessage(UINT message)
{
    return message == WM_DWMCOLORIZATIONCOLORCHANGED;
}

} // namespace nidora::host
