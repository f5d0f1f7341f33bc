// Our engine against itself under 10 % UDP loss: two engines in this process over the private
// namespace's loopback, thinned by nftables. Stalls are read off the received track's frame
// count, polled every few milliseconds; the repair counters come from both ends' stats.

#include "network_figures.h"

#include "loopback_pair.h"
#include "udp_loss_on_loopback.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

namespace nidora::bench::network {

namespace {

using namespace nidora::media;
using namespace nidora::media::testing;

// Brings up one station-to-viewer call, waits for its first picture, thins the loopback and then
// watches the viewer's track for a minute before printing a single figure line. The coroutine
// sleeps through that minute while a timer callback does the measuring, and the two share the
// local counters by reference. The order is fixed: baselines are taken after the loss starts and
// before the timer does, and the timer stops before the final stats are read. Every early exit
// prints an error line under the same figure name and returns false.
constexpr int kLossPercent = 10;
constexpr std::chrono::seconds kWindow{60};
constexpr qint64 kStallMs = 200;

// The high preset: 1280x720 at 24 frames/s, 2.2 Mbit/s.
QVariantMap highCapture()
{
    return {{"audio", true},
            {"video", QVariantMap{{"width", 1280}, {"height", 720}, {"frameRate", QVariantMap{{"ideal", 24}, {"max", 24}}}}}};
}

// Returns the values of the first report that matches type and kind and, when a marker is given,
// also holds that key. With no match the map is empty, so the counters read from it come out as 0.
// QCoro::waitFor runs a nested event loop until the stats arrive, so timers can fire during this
// call.
QVariantMap reportOf(RtcPeerConnection& pc, const QString& type, const QString& kind, const char* marker = nullptr)
{
    for (const auto& r : QCoro::waitFor(pc.getStats()))
        if (r.type == type && r.values.value("kind") == kind && (!marker || r.values.contains(marker)))
            return r.values;
    return {};
}

} // namespace

QCoro::Task<bool> lossyLoopback(const Printer& print)
{
    MediaEngineOptions options = loopbackOptions();
    options.jitterBufferLatencyMs = 50; // nidora-cli's own
    LoopbackPair pair(options);
    co_await pair.connectPeers();
    const QVariantMap capture = highCapture();
    const auto local = co_await pair.stationEngine.getUserMedia(capture);
    // Tracks go in before the negotiation, since an offer describes only what the connection holds
    // when it is made.
    for (const auto& t : local->getTracks())
        pair.station.pc->addTrack(t, local);
    co_await pair.negotiate(pair.station, pair.viewer);
    QElapsedTimer connecting;
    connecting.start();
    // The remote track may not exist yet, so it is tested before its frame count is read.
    while (!(pair.viewer.remoteTrack("video") && pair.viewer.remoteTrack("video")->frameCount() > 0)) {
        if (connecting.elapsed() > 60000) {
            print(Json{{"name", "loss_10pct_stalls"}, {"error", "no picture within 60 s"}});
            co_return false;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    const auto video = pair.viewer.remoteTrack("video");
    // The loss starts on the running session, as a link turning bad would.
    UdpLossOnLoopback loss(kLossPercent);
    if (!loss.error.isEmpty()) {
        print(Json{{"name", "loss_10pct_stalls"}, {"error", loss.error.toStdString()}});
        co_return false;
    }

    // Frame arrivals, polled: a stall is a gap of over 200 ms between two new frames.
    QElapsedTimer clock;
    clock.start();
    // Frames that arrived before this point are left out of the rate: 1440 new ones in the 60 s
    // window give 24 fps.
    quint64 seen = video->frameCount();
    const quint64 first = seen;
    qint64 lastFrameMs = 0;
    int stalls = 0;
    qint64 stalledMs = 0, longestMs = 0;
    QTimer poll;
    // At 24 frames/s pictures are about 42 ms apart, so a precise 5 ms tick dates each arrival
    // closely enough for a 200 ms limit.
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const quint64 now = video->frameCount();
        if (now == seen)
            return;
        // Several frames landing between two ticks count as one arrival. The first gap runs from
        // the start of the clock, because lastFrameMs begins at 0.
        const qint64 gap = clock.elapsed() - lastFrameMs;
        if (gap > kStallMs) {
            ++stalls;
            // The whole gap is added, not just the part over the limit: 250 ms adds one stall and
            // 250 ms, while exactly 200 ms adds neither.
            stalledMs += gap;
        }
        longestMs = qMax(longestMs, gap);
        lastFrameMs = clock.elapsed();
        seen = now;
    });
    const qulonglong bytesBefore = reportOf(*pair.viewer.pc, "inbound-rtp", "video", "freezeCount").value("bytesReceived").toULongLong();
    poll.start();
    co_await QCoro::sleepFor(kWindow);
    // Stopped before the stats are fetched, as their nested event loop would otherwise keep the
    // poll counting past the window.
    poll.stop();

    const QVariantMap received = reportOf(*pair.viewer.pc, "inbound-rtp", "video", "freezeCount");
    const QVariantMap sentVideo = reportOf(*pair.station.pc, "outbound-rtp", "video", "framesSent");
    const QVariantMap sentAudio = reportOf(*pair.station.pc, "outbound-rtp", "audio");
    const QSize size = video->currentFrame().size();
    // Only bytesReceived has a baseline subtracted; the other counters are printed as the stats
    // give them. The rate uses whole-number division: 16,500,000 bytes * 8 / 60 / 1000 is 2200
    // kbit/s.
    print(Json{{"name", "loss_10pct_stalls"},
               {"peers", "ours -> ours"},
               {"loss_percent", kLossPercent},
               {"seconds", kWindow.count()},
               {"stalls_over_200ms", stalls},
               {"stall_s", double(stalledMs) / 1000.0},
               {"longest_gap_ms", longestMs},
               {"fps", double(seen - first) / double(kWindow.count())},
               {"received_kbit", (received.value("bytesReceived").toULongLong() - bytesBefore) * 8 / quint64(kWindow.count()) / 1000},
               {"freezes_reported", received.value("freezeCount").toULongLong()},
               {"retransmissions_requested", received.value("retransmissionsRequested").toULongLong()},
               {"repair_round_trip_ms", received.value("retransmissionRoundTripMs").toInt()},
               {"packets_given_up", received.value("packetsGivenUp").toULongLong()},
               {"retransmissions_too_late", received.value("packetsLate").toULongLong()},
               {"jitter_buffer_ms", received.value("jitterBufferLatencyMs").toInt()},
               {"key_frame_requests", sentVideo.value("pliCount").toULongLong()},
               {"audio_nacks", sentAudio.value("nackCount").toULongLong()},
               {"resolution", QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString()},
               {"target_stall_s", "no worse than Chromium -> Chromium"}});
    // True means the figure was measured, not that it met the target.
    co_return true;
}

} // namespace nidora::bench::network
