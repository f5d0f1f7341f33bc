#pragma once

#include <windows.h>

namespace nidora::host {

// The title bar is dark when the user's apps theme is dark (AppsUseLightTheme = 0 under the
// current user's Personalize key) and light otherwise; when the setting cannot be read the
// title bar keeps the system default.
void applyTitleBarTheme(HWND window);

// Whether a message to the window means the theme may have changed and wants applying again.
bool isThemeChangeMessage(UINT message);

} // namespace nidora::host
