/*
 * Builds the list of sub-commands, with the two live-session ones added when
 * NIDORA_WITH_LIVE_SESSION is defined, and hands it to runCommand with the arguments after the
 * program name; the result is the exit status.
 */
#include "armed_command.h"
#include "cli_command.h"
#include "signal_command.h"
#include "status_command.h"
#ifdef NIDORA_WITH_LIVE_SESSION
#include "camera_command.h"
#include "viewer_command.h"
#endif

#include <QCoreApplication>
#include <QLoggingCategory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The library's debug lines are for diagnosis (QT_LOGGING_RULES="nidora.*=true"); a person
    // reads the command's own messages.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("nidora.*.debug=false"));
    // Qt derives its standard settings and data paths from the application name, so it is set
    // before a command can run.
    QCoreApplication::setApplicationName(QStringLiteral("Nidora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NIDORA_VERSION));
    QList<nidora::cli::CliCommand> commands{nidora::cli::statusCommand(), nidora::cli::signalCommand(),
                                             nidora::cli::armedCommand()};
#ifdef NIDORA_WITH_LIVE_SESSION
    commands << nidora::cli::cameraCommand() << nidora::cli::viewerCommand();
#endif
    return nidora::cli::runCommand(commands, app.arguments().mid(1));
}
