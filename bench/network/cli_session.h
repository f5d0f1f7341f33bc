/*
 * Starts the programs of one measurement and keeps them, with their data and config folders, until
 * the session is destroyed. The order matters: startStation brings up the relay, learns its port
 * and waits for the camera's PIN, and startViewer needs both the relay address and that PIN.
 * startPair does the two in turn. The programs are watched through the lines they print, which
 * until polls for a condition.
 */
#pragma once

#include "fault_network.h"
#include "node_process.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace nidora::bench::network {

// The relay, camera and viewer programs of one measurement, each in its namespace of the fault
// network, with a home folder of its own under one temporary folder.
class CliSession
{
public:
    static constexpr const char* kToken = "bench-network-token";

    explicit CliSession(FaultNetwork& network) : m_network(network) {}

    // The label names the program and its folders, so two programs of one session need different
    // labels to keep their data apart. The returned pointer stays valid until the session ends,
    // because the list owns the nodes through unique_ptr and can grow without moving them.
    NodeProcess* start(const QString& label, FaultNetwork::Host host, const QString& program, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NIDORA_RELAY_TOKEN"), QLatin1String(kToken));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(label + QStringLiteral("/data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(label + QStringLiteral("/config")));
        m_nodes.push_back(
            std::make_unique<NodeProcess>(label, FaultNetwork::launcher(), FaultNetwork::command(host, program, arguments), environment));
        return m_nodes.back().get();
    }

    // The condition is tested before the clock, so one that already holds returns at once. It is
    // held by reference across the waits and must outlive the task.
    QCoro::Task<bool> until(const std::function<bool()>& condition, int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition()) {
            if (waited.elapsed() > timeoutMs)
                co_return false;
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        }
        co_return true;
    }

    // The relay, then a camera station in its room; false when the station opened none. Extra
    // arguments go to the camera command.
    QCoro::Task<bool> startStation(QStringList stationArguments)
    {
        NodeProcess* relay = start(QStringLiteral("relay"), FaultNetwork::Host::relay, QStringLiteral(NIDORA_RELAY_BINARY),
                                   {QStringLiteral("--address"), FaultNetwork::relayAddress(), QStringLiteral("--port"), QStringLiteral("0"),
                                    QStringLiteral("--data-dir"), m_dir.filePath(QStringLiteral("relay"))});
        // The relay is started with port 0, which lets the system choose a free one; the real
        // number comes from its "listening" line.
        int port = 0;
        const std::function<bool()> listening = [&] {
            for (const auto& line : relay->lines())
                if (line.value("event", "") == "listening")
                    port = line.value("port", 0);
            return port != 0;
        };
        co_await until(listening, 30000);
        m_relayUrl = QStringLiteral("http://%1:%2/signal.php").arg(FaultNetwork::relayAddress()).arg(port);
        m_station = start(QStringLiteral("station"), FaultNetwork::Host::station, QStringLiteral(NIDORA_CLI_BINARY),
                          QStringList{QStringLiteral("camera"), QStringLiteral("--open")} + stationArguments + sideArguments(FaultNetwork::Host::station));
        // The station prints its PIN once its room is open, so a PIN that is not empty serves as
        // the sign of success.
        const std::function<bool()> opened = [&] { return !m_station->lastText("pin").isEmpty(); };
        const bool joined = co_await until(opened, 30000);
        co_return joined;
    }

    // A `nidora-cli viewer` paired with the station.
    NodeProcess* startViewer(const QStringList& viewerArguments)
    {
        // Call only after startStation returned true: the PIN is read from the station's output
        // and the relay address was set there.
        m_viewer = start(QStringLiteral("viewer"), FaultNetwork::Host::viewer, QStringLiteral(NIDORA_CLI_BINARY),
                         QStringList{QStringLiteral("viewer"), QStringLiteral("--pin"), m_station->lastText("pin")} + viewerArguments
                             + sideArguments(FaultNetwork::Host::viewer));
        return m_viewer;
    }

    // The relay, a camera station and a viewer paired with it; false when the station opened no room.
    QCoro::Task<bool> startPair(QStringList stationArguments, QStringList viewerArguments)
    {
        const bool opened = co_await startStation(stationArguments);
        if (opened)
            startViewer(viewerArguments);
        co_return opened;
    }

    FaultNetwork& m_network;
    // Declared before m_nodes and so destroyed after it: the node objects are gone before their
    // folders are removed.
    QTemporaryDir m_dir;
    QString m_relayUrl;
    // Not owned; both point into m_nodes and are null until the program is started.
    NodeProcess* m_station = nullptr;
    NodeProcess* m_viewer = nullptr;

private:
    // Reads m_relayUrl at the time of the call, so it gives a usable address only once
    // startStation has set it.
    QStringList sideArguments(FaultNetwork::Host host) const
    {
        return QStringList{QStringLiteral("--relay"), m_relayUrl, QStringLiteral("--ice-address"), FaultNetwork::mediaAddress(host),
                           QStringLiteral("--no-sound-output")};
    }
    std::vector<std::unique_ptr<NodeProcess>> m_nodes;
};

} // namespace nidora::bench::network
