#pragma once

#include <QStringList>

#include <functional>

class QQuickWindow;

namespace nidora {

// What the host program does to the app's window.
struct HostWindow
{
    // Once the root window exists and before it is shown: place and decorate it.
    std::function<void(QQuickWindow& window)> prepare;
};

// The application library's entry point. Takes every command-line argument after the program
// name (see LaunchOptions), brings the services up in start-up order, opens the app root in its
// window and runs until the window closes. Needs a QGuiApplication; returns the exit code
// (2 for arguments it does not understand).
int runNidoraApp(const QStringList& arguments, const HostWindow& host);

} // namespace nidora
