// Glass-to-glass on a 1 Mbit/s line with 40 ms of delay each way, from the session's start: the
// line is slow before the viewer joins, and the viewer asks for the high quality at once, so the
// start bitrate counts. The station draws each frame's capture time into the picture (noise
// around it: a busy scene that fills any line it may), and the viewer logs every frame it shows
// with that frame's age. Station and viewer run on this machine, whose monotonic clock their
// namespaces share. Settled: from the last frame older than the target, or the last stall over
// a second, on; the latency and stall figures count the frames after the settle allowance.

#include "network_figures.h"

#include "cli_session.h"
#include "frame_log_reader.h"

#include <QCoroTimer>

#include <algorithm>

namespace nidora::bench::network {

namespace {

using Host = FaultNetwork::Host;

constexpr const char* kFigure = "slow_link_glass_to_glass";
constexpr int kLinkKbit = 1000;
constexpr int kDelayMs = 40;
constexpr int kQueueBytes = 64000; // as the slow_link figure's line
constexpr int kSeconds = 30;
constexpr int kTargetP95Ms = 250;
constexpr int kTargetSettleS = 5;
constexpr int kTargetStallMs = 1000;

double seconds(qint64 ms)
{
    return double(ms) / 1000.0;
}

qint64 percentile(std::vector<qint64> values, double share)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

// When the picture settled, in ms after the first frame: the last frame over the latency target
// or ending a stall over the stall target.
qint64 settledAfterMs(const std::vector<ShownFrame>& frames)
{
    qint64 settled = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const bool late = frames[i].latencyMs && *frames[i].latencyMs > kTargetP95Ms;
        const bool stalled = i > 0 && frames[i].shownMs - frames[i - 1].shownMs > kTargetStallMs;
        if (late || stalled)
            settled = frames[i].shownMs - frames.front().shownMs;
    }
    return settled;
}

} // namespace

QCoro::Task<bool> slowLinkGlassToGlass(const Printer& print)
{
    const auto failed = [](const std::string& why) { return Json{{"name", kFigure}, {"peers", "ours -> ours"}, {"error", why}}; };
    std::unique_ptr<FaultNetwork> network;
    try {
        network = std::make_unique<FaultNetwork>();
        network->shape({.delayMs = kDelayMs, .kbitPerSecond = kLinkKbit, .queueBytes = kQueueBytes});
    } catch (const std::exception& error) {
        print(failed(error.what()));
        co_return false;
    }
    CliSession session(*network);
    const QString log = session.m_dir.filePath(QStringLiteral("frames.jsonl"));
    const QStringList stationArguments{QStringLiteral("--source"), QStringLiteral("noise"), QStringLiteral("--stamp-capture-time")};
    const QStringList viewerArguments{QStringLiteral("--frame-log"), log};
    const bool opened = co_await session.startPair(stationArguments, viewerArguments);
    if (opened)
        session.m_viewer->write("quality high");
    if (!opened || !co_await session.until([&] { return !readFrameLog(log).empty(); }, 60000)) {
        print(failed("no frame reached the viewer"));
        co_return false;
    }
    co_await QCoro::sleepFor(std::chrono::seconds(kSeconds));
    session.m_viewer->write("hangup");
    const std::vector<ShownFrame> frames = readFrameLog(log);

    const qint64 first = frames.front().shownMs;
    const qint64 judgedFrom = first + kTargetSettleS * 1000;
    std::vector<qint64> latencies;
    int illegible = 0;
    for (const ShownFrame& frame : frames) {
        if (frame.shownMs < judgedFrom)
            continue;
        if (frame.latencyMs)
            latencies.push_back(*frame.latencyMs);
        else
            ++illegible;
    }
    const qint64 settled = settledAfterMs(frames);
    const qint64 p95 = percentile(latencies, 0.95);
    const qint64 stall = longestGapMs(frames, judgedFrom);
    print(Json{{"name", kFigure},
               {"peers", "ours -> ours"},
               {"link_kbit", kLinkKbit},
               {"delay_ms", kDelayMs},
               {"queue_bytes", kQueueBytes},
               {"seconds", kSeconds},
               {"p50", percentile(latencies, 0.5)},
               {"p95", p95},
               {"max", latencies.empty() ? -1 : *std::max_element(latencies.begin(), latencies.end())},
               {"settle_s", seconds(settled)},
               {"longest_stall_s", seconds(stall)},
               {"longest_stall_s_while_settling", seconds(longestGapMs(frames, first))},
               {"frames", latencies.size()},
               {"illegible_frames", illegible},
               {"fps", double(frames.size()) / (seconds(frames.back().shownMs - first) + 1e-9)},
               {"target_p95", kTargetP95Ms},
               {"target_settle_s", kTargetSettleS},
               {"target_longest_stall_s", seconds(kTargetStallMs)}});
    co_return !latencies.empty();
}

} // namespace nidora::bench::network
