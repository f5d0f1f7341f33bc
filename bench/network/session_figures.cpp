// Frames again after a 20 s cut between our own peers, and the station's CPU with no viewer (and
// with one and four): bench_session measures both through the relay and the library's
// controllers; its figure lines are printed here as they come, so one run of this benchmark
// holds them beside the impaired-link figures.

#include "network_figures.h"

#include <QCoroTimer>
#include <QProcess>

namespace nidora::bench::network {

QCoro::Task<bool> sessionFigures(const Printer& print)
{
    const QStringList figures{QStringLiteral("link_recovery"), QStringLiteral("station_cpu")};
    QProcess session;
    session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    session.start(QStringLiteral(NIDORA_BENCH_SESSION_BINARY), figures);
    bool printed = false;
    while (session.state() != QProcess::NotRunning || session.canReadLine()) {
        if (!session.canReadLine()) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
            continue;
        }
        Json line = Json::parse(session.readLine().toStdString(), nullptr, false);
        if (!line.is_object())
            continue;
        line["peers"] = "ours <-> ours";
        print(line);
        printed = true;
    }
    if (session.exitStatus() != QProcess::NormalExit || session.exitCode() != 0 || !printed) {
        print(Json{{"name", "session_figures"}, {"error", "bench_session did not measure them all"}, {"exit_code", session.exitCode()}});
        co_return false;
    }
    co_return true;
}

} // namespace nidora::bench::network
