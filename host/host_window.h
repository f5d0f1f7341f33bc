#pragma once

class QQuickWindow;

namespace nidora::host {

// The main window as the host opens it: titled "Nidora", 1280 × 720 logical pixels at (10, 10),
// and, on Windows, a title bar that follows the user's light or dark app theme.
void prepareMainWindow(QQuickWindow& window);

} // namespace nidora::host
