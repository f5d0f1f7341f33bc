#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// nidora-cli as a person runs it: the real binary, with the test's environment.
struct CliResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

inline std::unique_ptr<QProcess> startCli(const QStringList& arguments, const QProcessEnvironment& extra = {})
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : extra.keys())
        environment.insert(key, extra.value(key));
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(NIDORA_CLI_BINARY), arguments);
    return process;
}

// Runs it to its end with standard input closed.
inline CliResult runCli(const QStringList& arguments, const QProcessEnvironment& extra = {})
{
    auto process = startCli(arguments, extra);
    process->closeWriteChannel();
    if (!process->waitForFinished(60000))
        process->kill();
    return CliResult{process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
                     QString::fromUtf8(process->readAllStandardOutput()), QString::fromUtf8(process->readAllStandardError())};
}
