#include "armed_command.h"
#include "cli_command.h"
#include "signal_command.h"
#include "status_command.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nidora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NIDORA_VERSION));
    const QList<nidora::cli::CliCommand> commands{nidora::cli::statusCommand(), nidora::cli::signalCommand(),
                                                   nidora::cli::armedCommand()};
    return nidora::cli::runCommand(commands, app.arguments().mid(1));
}
