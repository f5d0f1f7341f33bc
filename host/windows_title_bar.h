#pragma once

class QWindow;

namespace nidora::host {

// Windows: the title bar is dark when the user's apps theme is dark (AppsUseLightTheme = 0),
// and follows later changes of the setting. Elsewhere the window manager decides: nothing to do.
void followSystemTitleBarTheme(QWindow& window);

} // namespace nidora::host
