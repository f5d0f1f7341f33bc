// Recovery after a 10 s cut: every connection of both ends drops all packets, as if the network
// between them went away, while the relay stays reachable; then the link comes back. Measured
// from the first restart attempt of either end to the first frame decoded afterwards.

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

void blockAll(const InProcessSession& session, bool blocked)
{
    for (const WebRtcController* controller : {session.stationController, session.viewerController})
        for (const auto& link : controller->peers())
            if (link->pc)
                link->pc->setNetworkBlockedForTesting(blocked);
}

} // namespace

QCoro::Task<bool> linkRecovery(const BenchContext& context, InProcessSession& session)
{
    WebRtcController& station = *session.stationController;
    WebRtcController& viewer = *session.viewerController;
    media::VideoRenderer* renderer = viewer.remoteRenderer();
    QElapsedTimer clock; // from the cut
    Json events = Json::array();
    double firstAttempt = -1, restored = -1, firstFrame = -1;
    quint64 framesAtRestore = 0;
    int framesDuringCut = 0;
    QObject receiver;
    const auto note = [&](const std::string& what) {
        events.push_back(Json{{"ms", rounded(elapsedMs(clock))}, {"event", what}});
    };
    for (WebRtcController* controller : {&station, &viewer}) {
        const std::string side = controller == &station ? "station" : "viewer";
        QObject::connect(&controller->reconnection(), &ReconnectionManager::attemptStarted, &receiver, [&, side](int attempt) {
            if (firstAttempt < 0)
                firstAttempt = elapsedMs(clock);
            note(side + " restart attempt " + std::to_string(attempt));
        });
        auto lastStatus = std::make_shared<MonitorStatus>(controller->status());
        QObject::connect(controller, &WebRtcController::changed, &receiver, [&, side, controller, lastStatus] {
            if (controller->status() == *lastStatus)
                return;
            *lastStatus = controller->status();
            note(side + " " + name(*lastStatus).toStdString());
        });
    }
    quint64 lastCount = renderer->frameCount();
    QObject::connect(renderer, &media::VideoRenderer::frameChanged, &receiver, [&] {
        if (renderer->frameCount() == lastCount)
            return;
        lastCount = renderer->frameCount();
        if (restored < 0) {
            if (elapsedMs(clock) > 500) // frames already in the decoder when the cut began
                ++framesDuringCut;
        } else if (firstFrame < 0 && renderer->frameCount() > framesAtRestore) {
            firstFrame = elapsedMs(clock);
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
    co_await QCoro::sleepFor(cutLength);
    keepCut.stop();
    framesAtRestore = renderer->frameCount();
    restored = elapsedMs(clock);
    blockAll(session, false);
    note("restored");

    std::function<bool()> flowing = [&] { return firstFrame >= 0; };
    co_await waitUntil(flowing, std::chrono::seconds(90));
    std::function<bool()> bothUp = [&] {
        return station.status() == MonitorStatus::connected && viewer.status() == MonitorStatus::connected;
    };
    co_await waitUntil(bothUp, std::chrono::seconds(30));

    const media::MediaEngineOptions& engine = session.viewer.engine().options();
    const WebRtcController::Timings timings = WebRtcController::defaultDependencies(session.viewer.engine()).timings;
    Json figure{{"name", "link_recovery_ms"},
                {"cut_ms", rounded(restored)},
                {"first_attempt_after_cut", rounded(firstAttempt)},
                {"first_frame_after_cut", rounded(firstFrame)},
                {"from_first_attempt", firstFrame >= 0 && firstAttempt >= 0 ? rounded(firstFrame - firstAttempt) : -1},
                {"from_restore", firstFrame >= 0 ? rounded(firstFrame - restored) : -1},
                {"target_from_first_attempt", 3000},
                {"frames_during_cut", framesDuringCut},
                {"timings",
                 {{"disconnected_after_ms", engine.disconnectedAfterMs},
                  {"failed_after_ms", engine.failedAfterMs},
                  {"disconnect_debounce_ms", timings.disconnectDebounce.count()},
                  {"reconnect_first_delay_ms", timings.reconnect.firstDelay.count()},
                  {"reconnect_max_delay_ms", timings.reconnect.maxDelay.count()}}},
                {"cut", "RtcPeerConnection::setNetworkBlockedForTesting on every connection of both ends"},
                {"events", events}};
    printFigure(context, figure);
    co_return firstFrame >= 0 && firstAttempt >= 0;
}

} // namespace nidora::bench
