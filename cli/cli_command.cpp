/*
 * Picks the command named by the first argument and turns its outcome into the process exit code.
 * Help, the version and unknown names are answered directly, without an event loop. Otherwise
 * runCommand schedules runAndExit and enters the loop, and runAndExit awaits the command, reports
 * what it threw and leaves the loop with the code.
 */
#include "cli_command.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace nidora::cli {

namespace {

constexpr int usageExitCode = 2;

bool isHelpWord(const QString& word)
{
    return word == QLatin1String("--help") || word == QLatin1String("-h") || word == QLatin1String("help");
}

// `<name> --help` or `-h` anywhere, or `<name> help` alone (a lone word cannot be an option's value).
bool asksForHelp(const QStringList& arguments)
{
    // A list comparison, so "help" must be the sole argument: "--pin help" has two and is passed
    // on to the command.
    return arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"))
           || arguments == QStringList{QStringLiteral("help")};
}

QString usageLines(const CliCommand& command)
{
    QString text;
    // Later forms are indented by the width of "usage: ", so the tool's name lines up.
    for (const QString& form : command.usage)
        text += (text.isEmpty() ? QStringLiteral("usage: nidora-cli ") : QStringLiteral("       nidora-cli ")) + form + u'\n';
    return text;
}

void printToolHelp(QTextStream& stream, const QList<CliCommand>& commands)
{
    stream << "usage: nidora-cli <command> [arguments]\n"
              "       nidora-cli help [command] | --help | -h | --version\n"
              "\n"
              "A headless front end over the Nidora library: relay diagnostics and the app's start-up.\n"
              "\n"
              "Commands:\n";
    qsizetype width = 0;
    // A first pass finds the longest name. With "armed" and "camera" the width is 6, names are
    // padded to 8, and "armed" is followed by three spaces.
    for (const CliCommand& command : commands)
        width = std::max(width, command.name.size());
    for (const CliCommand& command : commands)
        stream << "  " << command.name.leftJustified(width + 2) << command.summary << "\n";
    stream << "\n"
              "Run 'nidora-cli help <command>' (or '<command> --help') for what a command reads and prints.\n"
              "Exit status: 0 done, 1 failed (for example the relay could not be reached), 2 wrong usage.\n";
}

void printCommandHelp(QTextStream& stream, const CliCommand& command)
{
    stream << usageLines(command) << "\n" << command.details;
    if (!command.details.endsWith(u'\n'))
        stream << "\n";
}

// Returns a pointer into the caller's list, valid while that list lives unchanged, or null when
// nothing matches. Of two equal names the first wins.
const CliCommand* find(const QList<CliCommand>& commands, const QString& name)
{
    for (const CliCommand& command : commands) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

int unknownCommand(const QString& name)
{
    QTextStream(stderr) << "nidora-cli: unknown command \"" << name << "\"; run 'nidora-cli --help' for the list\n";
    return usageExitCode;
}

// Fire-and-forget: catches everything itself, since nobody awaits it.
QCoro::Task<> runAndExit(CliCommand command, QStringList arguments)
{
    int code = 1;
    try {
        code = co_await command.run(std::move(arguments));
    } catch (const UsageError& error) {
        // UsageError is itself a std::exception, so this handler must come before the general one
        // or wrong usage would exit with 1.
        QTextStream(stderr) << "nidora-cli " << command.name << ": " << error.what() << "\n" << usageLines(command);
        code = usageExitCode;
    } catch (const std::exception& error) {
        QTextStream(stderr) << "nidora-cli " << command.name << ": " << error.what() << "\n";
        code = 1;
    }
    QCoreApplication::exit(code);
}

} // namespace

int runCommand(const QList<CliCommand>& commands, const QStringList& arguments)
{
    QTextStream out(stdout);
    // The same text as for --help, but on stderr and with code 2: a call without a command counts
    // as wrong usage.
    if (arguments.isEmpty()) {
        QTextStream err(stderr);
        printToolHelp(err, commands);
        return usageExitCode;
    }
    const QString& first = arguments.first();
    if (first == QLatin1String("--version")) {
        out << "nidora-cli " << QCoreApplication::applicationVersion() << "\n";
        return 0;
    }
    if (isHelpWord(first)) {
        if (arguments.size() == 1) {
            printToolHelp(out, commands);
            return 0;
        }
        // Words after the command's name are ignored here.
        const CliCommand* command = find(commands, arguments.at(1));
        if (!command)
            return unknownCommand(arguments.at(1));
        printCommandHelp(out, *command);
        return 0;
    }
    const CliCommand* command = find(commands, first);
    if (!command)
        return unknownCommand(first);
    const QStringList rest = arguments.mid(1);
    if (asksForHelp(rest)) {
        printCommandHelp(out, *command);
        return 0;
    }
    // Deferred until exec runs, because a command that finishes without suspending would otherwise
    // call exit before there is a loop to leave, and exec would then not return. The command and
    // its arguments are copied into the coroutine, which can outlast this callback.
    QTimer::singleShot(0, [command = *command, rest] { runAndExit(command, rest); });
    return QCoreApplication::exec();
}

} // namespace nidora::cli
