#include "host_window.h"

#include "main/app_entry.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Nidora"));
    QGuiApplication::setOrganizationName(QStringLiteral("Nidora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("nidora"));

    // Everything after the program name goes to the app, as typed (Qt's own -platform and the
    // like are taken out by QGuiApplication first).
    const QStringList arguments = QGuiApplication::arguments().mid(1);

    nidora::HostWindow host;
    host.prepare = &nidora::host::prepareMainWindow;
    // The desktop recorder channel is registered here once the recorder is part of the build
    // (NIDORA_WITH_DESKTOP_RECORDER, see CMakeLists.txt).
    return nidora::runNidoraApp(arguments, host);
}
