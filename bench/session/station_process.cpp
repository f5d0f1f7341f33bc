/*
 * Starts the station as a child process and keeps the latest PIN, status and viewer count from the
 * JSON lines it prints. The constructor connects the output handlers before it starts the process,
 * and readState then runs as output arrives, so the fields change only while the event loop runs.
 * waitForPin watches those fields, and stop ends the process, at the latest from the destructor.
 */
#include "station_process.h"

#include "bench_support.h"
#include "relay_process.h"

namespace nidora::bench {

StationProcess::StationProcess(const RelayProcess& relay, const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NIDORA_RELAY_TOKEN"), QLatin1String(RelayProcess::token));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, this, &StationProcess::readState);
    QObject::connect(&m_process, &QProcess::readyReadStandardError, this,
                     [this] { m_errors += m_process.readAllStandardError(); });
    m_process.start(QStringLiteral(NIDORA_CLI_BINARY),
                    {QStringLiteral("camera"), QStringLiteral("--source"), QStringLiteral("test"), QStringLiteral("--relay"),
                     relay.baseUrl(), QStringLiteral("--ice-address"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--no-sound-output")});
}

StationProcess::~StationProcess()
{
    stop();
}

void StationProcess::readState()
{
    // A line that has arrived in part stays in the buffer until its newline comes.
    while (m_process.canReadLine()) {
        // Parsing without exceptions turns other text into a discarded value, which is not an
        // object and is skipped below.
        const auto line = Json::parse(m_process.readLine().toStdString(), nullptr, false);
        if (!line.is_object())
            continue;
        // A state line replaces all three fields: a key it lacks resets its field to empty or 0.
        m_pin = QString::fromStdString(line.value("pin", std::string()));
        m_status = QString::fromStdString(line.value("status", std::string()));
        m_viewers = line.value("viewers", 0);
    }
}

QCoro::Task<bool> StationProcess::waitForPin(std::chrono::milliseconds timeout)
{
    // A process that has ended also stops the wait, so a failed start does not use up the whole
    // timeout.
    std::function<bool()> ready = [this] {
        return (m_pin.size() == 6 && m_status == QLatin1String("waitingPeer")) || m_process.state() == QProcess::NotRunning;
    };
    co_await waitUntil(ready, timeout);
    co_return m_pin.size() == 6 && m_process.state() == QProcess::Running;
}

double StationProcess::cpuSeconds() const
{
    return processCpuSeconds(pid_t(m_process.processId()));
}

void StationProcess::stop()
{
    // Makes a second call harmless, as when the destructor follows an explicit stop.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Killed after ten seconds without an exit; with the last wait, stop can block for about
    // fifteen.
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

} // namespace nidora::bench
