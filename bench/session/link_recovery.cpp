// Recovery after a 10 s cut: every connection of both ends drops all its packets, as if the
// network between them went away, while the relay stays reachable; then the link comes back.
// Measured from the first restart attempt of either end, and from the restore, to the first
// frame decoded afterwards. The cut is repeated, since the app's timings put the first restart
// attempt right at the end of a 10 s cut (failed after 8 s, first attempt 2 s later).

#include "bench_device.h"
#include "figures.h"

#include "services/webrtc/webrtc_controller.h"

#include <media/rtc_peer_connection.h>
#include <media/video_renderer.h>

#include <QCoroTimer>
#include <QTimer>

namespace nidora::bench {

namespace {

constexpr std::chrono::seconds cutLength{10};
constexpr int cuts = 3;
// Shorter than the time either end waits before it gives up on a silent link: frames should
// come back as soon as packets do, with no restart.
constexpr std::chrono::seconds longCutLength{20};

void blockAll(const InProcessSession& session, bool blocked)
{
    for (const WebRtcController* controller : {session.stationController, session.viewerController})
        for (const auto& link : controller->peers())
            if (link->pc)
                link->pc->setNetworkBlockedForTesting(blocked);
}

bool bothUp(const InProcessSession& session)
{
    return session.stationController->status() == MonitorStatus::connected
           && session.viewerController->status() == MonitorStatus::connected;
}

// One cut, milliseconds from its start; -1 for what never happened.
struct Cut
{
    double firstAttempt = -1;
    double restored = -1;
    double firstFrame = -1;
    int framesDuringCut = 0;
    bool errorSeen = false; // either end showed the "error" status on the way
    Json events = Json::array();
};

QCoro::Task<Cut> cutOnce(InProcessSession& session, std::chrono::seconds length)
{
    WebRtcController& station = *session.stationController;
    WebRtcController& viewer = *session.viewerController;
    media::VideoRenderer* renderer = viewer.remoteRenderer();
    Cut cut;
    QElapsedTimer clock;
    QObject receiver;
    const auto note = [&](const std::string& what) {
        cut.events.push_back(Json{{"ms", rounded(elapsedMs(clock))}, {"event", what}});
    };
    for (WebRtcController* controller : {&station, &viewer}) {
        const std::string side = controller == &station ? "station" : "viewer";
        QObject::connect(&controller->reconnection(), &ReconnectionManager::attemptStarted, &receiver, [&, side](int attempt) {
            if (cut.firstAttempt < 0)
                cut.firstAttempt = elapsedMs(clock);
            note(side + " restart attempt " + std::to_string(attempt));
        });
        auto lastStatus = std::make_shared<MonitorStatus>(controller->status());
        QObject::connect(controller, &WebRtcController::changed, &receiver, [&, side, controller, lastStatus] {
            if (controller->status() == *lastStatus)
                return;
            *lastStatus = controller->status();
            cut.errorSeen |= *lastStatus == MonitorStatus::error;
            note(side + " " + name(*lastStatus).toStdString());
        });
    }
    quint64 lastCount = renderer->frameCount();
    quint64 framesAtRestore = 0;
    QObject::connect(renderer, &media::VideoRenderer::frameChanged, &receiver, [&] {
        if (renderer->frameCount() == lastCount)
            return; // a new source bound, no new frame
        lastCount = renderer->frameCount();
        if (cut.restored < 0) {
            if (elapsedMs(clock) > 500) // frames already in the decoder when the cut began
                ++cut.framesDuringCut;
        } else if (cut.firstFrame < 0 && renderer->frameCount() > framesAtRestore) {
            cut.firstFrame = elapsedMs(clock);
            note("viewer first frame");
        }
    });

    // Connections made during the cut (a restart) are cut too.
    QTimer keepCut;
    keepCut.setInterval(20);
    QObject::connect(&keepCut, &QTimer::timeout, &receiver, [&session] { blockAll(session, true); });
    clock.start();
    blockAll(session, true);
    keepCut.start();
    note("cut");
    co_await preciseSleep(length);
    keepCut.stop();
    framesAtRestore = renderer->frameCount();
    cut.restored = elapsedMs(clock);
    blockAll(session, false);
    note("restored");

    std::function<bool()> flowing = [&cut] { return cut.firstFrame >= 0; };
    co_await waitUntil(flowing, std::chrono::seconds(60));
    std::function<bool()> up = [&session] { return bothUp(session); };
    co_await waitUntil(up, std::chrono::seconds(30));
    co_return cut;
}

} // namespace

QCoro::Task<bool> linkRecovery(const BenchContext& context, InProcessSession& session)
{
    QList<double> fromAttempt, fromRestore;
    Json perCut = Json::array();
    bool ok = true;
    for (int i = 0; i < cuts; ++i) {
        const Cut cut = co_await cutOnce(session, cutLength);
        if (cut.firstFrame < 0)
            ok = false;
        else
            fromRestore << cut.firstFrame - cut.restored;
        if (cut.firstFrame >= 0 && cut.firstAttempt >= 0)
            fromAttempt << cut.firstFrame - cut.firstAttempt;
        perCut.push_back(Json{{"restored", rounded(cut.restored)},
                              {"first_attempt", rounded(cut.firstAttempt)},
                              {"first_frame", rounded(cut.firstFrame)},
                              {"frames_during_cut", cut.framesDuringCut},
                              {"error_status_seen", cut.errorSeen},
                              {"events", cut.events}});
        // Settled again before the next cut: both ends connected, frames flowing.
        co_await QCoro::sleepFor(std::chrono::seconds(2));
    }

    const media::MediaEngineOptions& engine = session.viewer.engine().options();
    const WebRtcController::Timings timings = WebRtcController::defaultDependencies(session.viewer.engine()).timings;
    Json figure{{"name", "link_recovery_ms"},
                {"cut_s", cutLength.count()},
                {"cuts", cuts},
                {"from_first_attempt_median", rounded(percentile(fromAttempt, 0.5))},
                {"from_first_attempt_max", rounded(percentile(fromAttempt, 1.0))},
                {"from_first_attempt", toJsonArray(fromAttempt)},
                {"from_restore", toJsonArray(fromRestore)},
                {"cuts_without_restart", cuts - int(fromAttempt.size())},
                {"target_from_first_attempt", 3000},
                {"timings",
                 {{"disconnected_after_ms", engine.disconnectedAfterMs},
                  {"failed_after_ms", engine.failedAfterMs},
                  {"disconnect_debounce_ms", timings.disconnectDebounce.count()},
                  {"reconnect_first_delay_ms", timings.reconnect.firstDelay.count()},
                  {"reconnect_max_delay_ms", timings.reconnect.maxDelay.count()}}},
                {"cut", "RtcPeerConnection::setNetworkBlockedForTesting on every connection of both ends "
                        "(media and DTLS dropped; ICE's own checks pass)"},
                {"per_cut", perCut}};
    printFigure(context, figure);
    co_return co_await framesAgainAfterCut(context, session, longCutLength) && ok;
}

QCoro::Task<bool> framesAgainAfterCut(const BenchContext& context, InProcessSession& session, std::chrono::seconds length)
{
    const Cut cut = co_await cutOnce(session, length);
    printFigure(context, Json{{"name", "frames_again_after_cut_ms"},
                              {"cut_s", length.count()},
                              {"from_restore", cut.firstFrame < 0 ? Json(nullptr) : Json(rounded(cut.firstFrame - cut.restored))},
                              {"restarted", cut.firstAttempt >= 0},
                              {"target", 1000},
                              {"events", cut.events}});
    co_return cut.firstFrame >= 0;
}

} // namespace nidora::bench
