#pragma once

#include <QCoroTask>
#include <QObject>
#include <QProcess>

#include <chrono>

class RelayProcess;

namespace nidora::bench {

// `nidora-cli camera` in a process of its own, as a headless station runs: its PIN, status and
// viewer count come from its state lines, its CPU time from /proc.
class StationProcess : public QObject
{
    Q_OBJECT
public:
    // home: a folder with data/, config/ and state/ for the station's own settings.
    StationProcess(const RelayProcess& relay, const QString& home);
    ~StationProcess() override;

    // True once the station printed its room PIN.
    QCoro::Task<bool> waitForPin(std::chrono::milliseconds timeout);

    const QString& pin() const { return m_pin; }
    const QString& status() const { return m_status; }
    int viewers() const { return m_viewers; }
    qint64 pid() const { return m_process.processId(); }
    double cpuSeconds() const;
    // What the station wrote on standard error (for a failure report).
    QByteArray errors() const { return m_errors; }

    // SIGTERM (the station hangs up), then waits for it.
    void stop();

private:
    void readState();

    QProcess m_process;
    QString m_pin;
    QString m_status;
    int m_viewers = 0;
    QByteArray m_errors;
};

} // namespace nidora::bench
