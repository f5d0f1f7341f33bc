// Our camera → our viewer on a 1 Mbit/s line with 40 ms of delay each way (wirefilter in a
// private network of namespaces), the viewer asking for the high quality. The station sends
// noise, which no encoder compresses, so it would fill any line it is allowed to: the settle
// time is how long after the line slows down the station's own send rate (its veth counters)
// last stood above the line rate. Freezes and the gaps between frames come from the viewer's
// state lines, which report frames at most once a second: the longest gap is a bound at that
// resolution.

#include "network_figures.h"

#include "cli_session.h"
#include "media_link_counters.h"

#include <QCoroTimer>
#include <QElapsedTimer>

namespace nidora::bench::network {

namespace {

using Host = FaultNetwork::Host;

constexpr int kLinkKbit = 1000;
constexpr int kDelayMs = 40;
constexpr int kSeconds = 30;
constexpr int kQueueBytes = 64000; // about half a second of the line, as DSL and mobile links buffer
} // namespace

QCoro::Task<bool> slowLink(const Printer& print)
{
    std::unique_ptr<FaultNetwork> network;
    try {
        network = std::make_unique<FaultNetwork>();
    } catch (const std::exception& error) {
        print(Json{{"name", "slow_link_1mbit_40ms"}, {"error", error.what()}});
        co_return false;
    }
    CliSession session(*network);
    const QStringList noise{QStringLiteral("--source"), QStringLiteral("noise")};
    const QStringList viewerArguments;
    const bool opened = co_await session.startPair(noise, viewerArguments);
    NodeProcess* viewer = opened ? session.m_viewer : nullptr;
    const bool up = viewer && co_await session.until([&] { return viewer->lastNumber("framesDecoded") > 20; }, 60000);
    if (!up) {
        print(Json{{"name", "slow_link_1mbit_40ms"}, {"error", "the session did not come up"}});
        co_return false;
    }
    viewer->write("quality high");
    co_await QCoro::sleepFor(std::chrono::seconds(5));
    network->shape({.delayMs = kDelayMs, .kbitPerSecond = kLinkKbit, .queueBytes = kQueueBytes});

    // Once a second: the station's send rate, and the viewer's frame count with its arrival.
    QElapsedTimer clock;
    clock.start();
    qint64 bytes = stationMediaBytesSent();
    std::vector<int> rates;
    const qint64 firstFreezes = viewer->lastNumber("freezes");
    qint64 frames = viewer->lastNumber("framesDecoded"), framesAtStart = frames;
    qint64 lastNewFrameMs = 0, longestGapMs = 0;
    for (int second = 0; second < kSeconds; ++second) {
        const qint64 tickStart = clock.elapsed();
        while (clock.elapsed() - tickStart < 1000) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
            const qint64 now = viewer->lastNumber("framesDecoded");
            if (now > frames) {
                longestGapMs = qMax(longestGapMs, clock.elapsed() - lastNewFrameMs);
                lastNewFrameMs = clock.elapsed();
                frames = now;
            }
        }
        const qint64 after = stationMediaBytesSent();
        rates.push_back(int((after - bytes) * 8 / qMax<qint64>(1, clock.elapsed() - tickStart)));
        bytes = after;
    }
    int settledAfter = 0; // seconds: the end of the last second sent above the line rate
    for (int i = 0; i < int(rates.size()); ++i)
        if (rates[size_t(i)] > kLinkKbit)
            settledAfter = i + 1;
    Json perSecond = Json::array();
    for (int r : rates)
        perSecond.push_back(r);
    print(Json{{"name", "slow_link_1mbit_40ms"},
               {"peers", "ours -> ours"},
               {"link_kbit", kLinkKbit},
               {"delay_ms", kDelayMs},
               {"queue_bytes", kQueueBytes},
               {"seconds", kSeconds},
               {"settle_s", settledAfter},
               {"settled", settledAfter < kSeconds},
               {"send_kbit_per_second", perSecond},
               {"fps", double(frames - framesAtStart) / kSeconds},
               {"freezes", viewer->lastNumber("freezes") - firstFreezes},
               {"longest_gap_ms_at_1s_resolution", longestGapMs},
               {"glass_to_glass_p95_ms", nullptr},
               {"glass_to_glass_note", "measured from the start of a session on this line: slow_link_glass_to_glass"},
               {"target_settle_s", 5},
               {"target_longest_stall_ms", 1000}});
    co_return settledAfter < kSeconds;
}

} // namespace nidora::bench::network
