// Glass-to-glass on a 1 Mbit/s line with 40 ms of delay each way, from the session's start: the
// line is slow before the viewer joins, and the viewer asks for the high quality at once, so the
// start bitrate counts. The station draws each frame's capture time into the picture (noise
// around it: a busy scene that fills any line it may), and the viewer logs every frame it shows
// with that frame's age. Station and viewer run on this machine, whose monotonic clock their
// namespaces share. Settled: from the last frame older than the target, or the last stall over
// a second, on; the latency and stall figures count the frames after the settle allowance. The
// same for Chromium as the viewer (tests/media/browser_viewer.mjs reads the stamp off a canvas).

#include "network_figures.h"

#include "cli_session.h"
#include "frame_log_reader.h"
#include "media_link_counters.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFileInfo>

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

// Starts the viewer that writes the frame log; null when it cannot run here.
using ViewerStarter = std::function<NodeProcess*(CliSession&, const QString& frameLog)>;

QCoro::Task<bool> measure(const Printer& print, std::string peers, std::string quality, ViewerStarter startViewer)
{
    const auto failed = [&peers](const std::string& why) { return Json{{"name", kFigure}, {"peers", peers}, {"error", why}}; };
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
    NodeProcess* viewer = co_await session.startStation(stationArguments) ? startViewer(session, log) : nullptr;
    const std::function<bool()> shown = [&] { return !readFrameLog(log).empty(); };
    if (!viewer || !co_await session.until(shown, 60000)) {
        print(failed(viewer ? "no frame reached the viewer" : "the station or the viewer did not start"));
        co_return false;
    }
    const qint64 bytesBefore = stationMediaBytesSent();
    QElapsedTimer window;
    window.start();
    co_await QCoro::sleepFor(std::chrono::seconds(kSeconds));
    const qint64 sentKbit = (stationMediaBytesSent() - bytesBefore) * 8 / qMax<qint64>(1, window.elapsed());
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
    print(Json{{"name", kFigure},
               {"peers", peers},
               {"quality", quality},
               {"link_kbit", kLinkKbit},
               {"delay_ms", kDelayMs},
               {"queue_bytes", kQueueBytes},
               {"seconds", kSeconds},
               {"p50", percentile(latencies, 0.5)},
               {"p95", percentile(latencies, 0.95)},
               {"max", latencies.empty() ? -1 : *std::max_element(latencies.begin(), latencies.end())},
               {"settle_s", seconds(settledAfterMs(frames))},
               {"longest_stall_s", seconds(longestGapMs(frames, judgedFrom))},
               {"longest_stall_s_while_settling", seconds(longestGapMs(frames, first))},
               {"frames", latencies.size()},
               {"illegible_frames", illegible},
               {"station_send_kbit", sentKbit},
               {"fps", frames.size() < 2 ? 0.0 : double(frames.size() - 1) / seconds(frames.back().shownMs - first)},
               {"target_p95", kTargetP95Ms},
               {"target_settle_s", kTargetSettleS},
               {"target_longest_stall_s", seconds(kTargetStallMs)}});
    co_return !latencies.empty();
}

} // namespace

QCoro::Task<bool> slowLinkGlassToGlass(const Printer& print)
{
    const ViewerStarter ourViewer = [](CliSession& session, const QString& log) {
        NodeProcess* viewer = session.startViewer({QStringLiteral("--frame-log"), log});
        viewer->write("quality high");
        return viewer;
    };
    // The browser asks for no quality: the station's own.
    const ViewerStarter chromiumViewer = [](CliSession& session, const QString& log) -> NodeProcess* {
        if (!QFileInfo::exists(QStringLiteral(NIDORA_BROWSER_VIEWER)) || !QFileInfo::exists(QStringLiteral("/usr/bin/chromium")))
            return nullptr;
        return session.start(QStringLiteral("browser-viewer"), Host::viewer, QStringLiteral("node"),
                             {QStringLiteral(NIDORA_BROWSER_VIEWER), QStringLiteral("--relay"),
                              session.m_relayUrl + QStringLiteral("?token=") + QLatin1String(CliSession::kToken), QStringLiteral("--pin"),
                              session.m_station->lastText("pin"), QStringLiteral("--frame-log"), log});
    };
    const std::string ours = "ours -> ours", chromium = "ours -> Chromium", high = "high", stationDefault = "station default";
    const bool oursMeasured = co_await measure(print, ours, high, ourViewer);
    const bool chromiumMeasured = co_await measure(print, chromium, stationDefault, chromiumViewer);
    co_return oursMeasured && chromiumMeasured;
}

} // namespace nidora::bench::network
