#pragma once

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace nidora::cli {

// One sub-command of nidora-cli. Help is handled for every command alike: `<name> --help`, `-h`
// or `help`, and `nidora-cli help <name>`, print the usage lines and the details to stdout.
struct CliCommand
{
    QString name;
    QStringList usage; // each form after "nidora-cli ", e.g. "armed get PIN [--relay URL]"
    QString summary; // one line in the tool's list of commands
    QString details; // what goes in and out, the options, the exit status
    // Its arguments after the name in, an exit code out. A UsageError exits with 2 after the
    // reason and the usage lines; any other exception with 1 after its text.
    std::function<QCoro::Task<int>(QStringList arguments)> run;
};

// Arguments that cannot be used, found before anything is sent anywhere.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Answers help and --version itself, otherwise runs the named command on the event loop; returns
// the process exit code.
int runCommand(const QList<CliCommand>& commands, const QStringList& arguments);

} // namespace nidora::cli
