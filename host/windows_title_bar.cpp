#include "windows_title_bar.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWindow>

#include <windows.h>
#include <dwmapi.h>

namespace nidora::host {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers lack the name.
constexpr DWORD immersiveDarkMode = 20;

// AppsUseLightTheme under the current user's Personalize key; nothing when it cannot be read.
bool readAppsUseLightTheme(DWORD& value)
{
    DWORD size = sizeof(value);
    return RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size)
        == ERROR_SUCCESS;
}

void applyTitleBarTheme(HWND hwnd)
{
    DWORD lightTheme = 1;
    if (!readAppsUseLightTheme(lightTheme))
        return; // the system default stays
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(hwnd, immersiveDarkMode, &dark, sizeof(dark));
}

// Re-applies the theme when the colourization changes (the user switched light and dark).
class ThemeChangeFilter : public QAbstractNativeEventFilter
{
public:
    explicit ThemeChangeFilter(QWindow& window)
        : m_window(&window)
    {
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "windows_generic_MSG" || !m_window)
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED && msg->hwnd == reinterpret_cast<HWND>(m_window->winId()))
            applyTitleBarTheme(msg->hwnd);
        return false;
    }

private:
    QPointer<QWindow> m_window;
};

} // namespace

void followSystemTitleBarTheme(QWindow& window)
{
    applyTitleBarTheme(reinterpret_cast<HWND>(window.winId()));
    static ThemeChangeFilter* filter = nullptr;
    if (!filter) {
        filter = new ThemeChangeFilter(window);
        QCoreApplication::instance()->installNativeEventFilter(filter);
    }
}

} // namespace nidora::host
