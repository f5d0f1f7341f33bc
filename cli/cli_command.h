#pragma once

#include <QCoroTask>
#include <QStringList>

#include <functional>

namespace nidora::cli {

// One sub-command of nidora-cli: its arguments after the command name in, an exit code out.
struct CliCommand
{
    QString name;
    QString usage;
    std::function<QCoro::Task<int>(QStringList arguments)> run;
};

// Runs the command on the event loop and returns the process exit code.
int runCommand(const QList<CliCommand>& commands, const QStringList& arguments);

} // namespace nidora::cli
