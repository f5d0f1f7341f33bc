#include "host_window.h"

#include "main/app_entry.h"
#include "main/launch_options.h"

#include <QGuiApplication>
#include <QTextStream>

#ifdef NIDORA_WITH_DESKTOP_RECORDER
#include "qt/desktop_recorder_method_channel.h"
#endif

int main(int argc, char** argv)
{
    // Help needs no display: it is printed before the window system is touched.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    if (nidora::LaunchOptions::asksForHelp(raw)) {
        QTextStream(stdout) << nidora::LaunchOptions::help();
        return 0;
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Nidora"));
    QGuiApplication::setOrganizationName(QStringLiteral("Nidora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("nidora"));

    // Everything after the program name goes to the app, as typed (Qt's own -platform and the
    // like are taken out by QGuiApplication first).
    const QStringList arguments = QGuiApplication::arguments().mid(1);

    nidora::HostWindow host;
    host.prepare = &nidora::host::prepareMainWindow;
#ifdef NIDORA_WITH_DESKTOP_RECORDER
    nidora::recorder::DesktopRecorderMethodChannel::registerDefault();
#endif
    return nidora::runNidoraApp(arguments, host);
}
