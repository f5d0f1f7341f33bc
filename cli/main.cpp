#include "cli_command.h"
#include "status_command.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nidora"));
    const QList<nidora::cli::CliCommand> commands{nidora::cli::statusCommand()};
    return nidora::cli::runCommand(commands, app.arguments().mid(1));
}
