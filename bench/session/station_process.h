#pragma once

#include "helper_process.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

class RelayProcess;

namespace nidora::bench {

// `nidora-cli camera` in a process of its own, as a headless station runs: its PIN, status and
// viewer count come from its state lines, its CPU time from /proc.
class StationProcess
{
public:
    struct Options
    {
        bool open = true; // every viewer with the PIN let in, without a person's answer
        QString pin; // keep this room; empty: a new one
        QString outputName = QStringLiteral("station"); // <home>/<name>.out and .err
    };

    // home: a folder with data/, config/ and state/ for the station's own settings and
    // remembered viewers; its output goes there too.
    StationProcess(const RelayProcess& relay, const QString& home, Options options);
    StationProcess(const RelayProcess& relay, const QString& home)
        : StationProcess(relay, home, Options{})
    {
    }

    // True once the station printed its room PIN.
    QCoro::Task<bool> waitForPin(std::chrono::milliseconds timeout);

    // From the latest state line.
    QString pin() const;
    QString status() const;
    int viewers() const;
    qint64 pid() const { return m_process.pid(); }
    double cpuSeconds() const;
    // What the station wrote on standard error (for a failure report).
    QByteArray errors() const { return QByteArray::fromStdString(m_process.errors()); }

    // SIGTERM (the station hangs up), then waits for it.
    void stop() { m_process.stop(); }

private:
    struct State
    {
        QString pin;
        QString status;
        int viewers = 0;
    };
    State latest() const;

    mutable HelperProcess m_process;
};

} // namespace nidora::bench
