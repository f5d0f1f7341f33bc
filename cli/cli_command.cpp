#include "cli_command.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

namespace nidora::cli {

namespace {

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

void printUsage(const QList<CliCommand>& commands)
{
    err() << "usage: nidora-cli <command> [arguments]\n";
    for (const CliCommand& command : commands)
        err() << "  " << command.usage << "\n";
    err().flush();
}

// Fire-and-forget: catches everything itself, since nobody awaits it.
QCoro::Task<> runAndExit(CliCommand command, QStringList arguments)
{
    int code = 1;
    try {
        code = co_await command.run(std::move(arguments));
    } catch (const std::exception& error) {
        err() << command.name << ": " << error.what() << "\n";
        err().flush();
    }
    QCoreApplication::exit(code);
}

} // namespace

int runCommand(const QList<CliCommand>& commands, const QStringList& arguments)
{
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help")) {
        printUsage(commands);
        return arguments.isEmpty() ? 2 : 0;
    }
    for (const CliCommand& command : commands) {
        if (command.name == arguments.first()) {
            QTimer::singleShot(0, [command, rest = arguments.mid(1)] { runAndExit(command, rest); });
            return QCoreApplication::exec();
        }
    }
    err() << "nidora-cli: unknown command: " << arguments.first() << "\n";
    printUsage(commands);
    return 2;
}

} // namespace nidora::cli
