#include "host_window.h"

#include "windows_title_bar.h"

#include <QQuickWindow>

namespace nidora::host {

void prepareMainWindow(QQuickWindow& window)
{
    window.setTitle(QStringLiteral("Nidora"));
    // Qt positions and sizes in logical pixels: the monitor's scale factor applies by itself.
    window.setGeometry(10, 10, 1280, 720);
    followSystemTitleBarTheme(window);
}

} // namespace nidora::host
