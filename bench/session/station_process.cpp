/*
 * Launches a camera station as a child process and learns its state by rereading what it has
 * printed. The constructor builds the command line and starts the child, and the getters parse its
 * output afresh, so no state is cached here. waitForPin() polls the same parsing and should come
 * before pin() is relied on.
 */
#include "station_process.h"

#include "bench_support.h"
#include "relay_process.h"

#include <sstream>

namespace nidora::bench {

// The output name keeps two stations that share a home apart; the default gives station.out and
// station.err.
StationProcess::StationProcess(const RelayProcess& relay, const QString& home, Options options)
    : m_process((home + QLatin1Char('/') + options.outputName + QStringLiteral(".out")).toStdString(),
                (home + QLatin1Char('/') + options.outputName + QStringLiteral(".err")).toStdString())
{
    HelperProcess::Launch launch;
    launch.argv = {NIDORA_CLI_BINARY, "camera", "--source", "test", "--relay", relay.baseUrl().toStdString(),
                   "--ice-address", "127.0.0.1", "--no-sound-output"};
    // Without this flag a new viewer waits for an answer on the station's standard input.
    if (options.open)
        launch.argv.push_back("--open");
    if (!options.pin.isEmpty())
        launch.argv.insert(launch.argv.end(), {"--pin", options.pin.toStdString()});
    // The token travels in the environment and so stays out of the argument list. The folders
    // replace the ones this process set for its own devices.
    launch.environment = {{"NIDORA_RELAY_TOKEN", RelayProcess::token},
                          {"XDG_DATA_HOME", (home + QStringLiteral("/data")).toStdString()},
                          {"XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toStdString()},
                          {"XDG_STATE_HOME", (home + QStringLiteral("/state")).toStdString()}};
    m_process.start(launch);
}

// Goes through the whole output, and the last JSON object wins. Before the first one, both texts
// are empty and the count is 0.
StationProcess::State StationProcess::latest() const
{
    State state;
    std::istringstream lines(m_process.output());
    for (std::string text; std::getline(lines, text);) {
        // Parsing without exceptions turns a half-written last line or plain text into a
        // non-object, which is skipped.
        const auto line = Json::parse(text, nullptr, false);
        if (!line.is_object())
            continue;
        // A missing field falls back to its default, so the result is one line's state and not a
        // mix of several.
        state.pin = QString::fromStdString(line.value("pin", std::string()));
        state.status = QString::fromStdString(line.value("status", std::string()));
        state.viewers = line.value("viewers", 0);
    }
    return state;
}

QString StationProcess::pin() const
{
    return latest().pin;
}

QString StationProcess::status() const
{
    return latest().status;
}

int StationProcess::viewers() const
{
    return latest().viewers;
}

QCoro::Task<bool> StationProcess::waitForPin(std::chrono::milliseconds timeout)
{
    // A station that has exited also ends the wait, which saves sitting out the timeout.
    std::function<bool()> ready = [this] {
        const State state = latest();
        return (state.pin.size() == 6 && state.status == QLatin1String("waitingPeer")) || !m_process.running();
    };
    co_await waitUntil(ready, timeout);
    // The wait can end for several reasons, so the PIN and the process are checked anew.
    co_return pin().size() == 6 && m_process.running();
}

// A total since the station started; callers subtract two readings.
double StationProcess::cpuSeconds() const
{
    return processCpuSeconds(pid_t(m_process.pid()));
}

} // namespace nidora::bench
