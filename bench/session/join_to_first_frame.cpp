// Viewer join to first decoded frame: a viewer adds a camera by PIN, as the app's "add camera"
// does, and waits for its first picture from a station running as its own process.

#include "bench_device.h"
#include "figures.h"
#include "relay_process.h"
#include "station_process.h"

#include "services/webrtc/webrtc_controller.h"

#include <media/video_renderer.h>

#include <QCoroTimer>

#include <cmath>

namespace nidora::bench {

namespace {

constexpr int rounds = 10;

// Milliseconds from the join to each step the viewer sees; -1 when it never came.
struct JoinTimes
{
    double joined = -1; // room joined (addParentCam returned)
    double offered = -1; // the station's offer arrived ("negotiating")
    double connected = -1; // ICE connected
    double firstFrame = -1;
};

QCoro::Task<JoinTimes> timeOneJoin(SessionProvider& provider, QString pin)
{
    JoinTimes times;
    QElapsedTimer clock;
    QObject context;
    WebRtcController* watched = nullptr;
    // Hooked as soon as the provider lists the new camera, before its session starts.
    const auto hook = [&] {
        const auto cameras = provider.parentCams();
        if (watched || cameras.isEmpty())
            return;
        watched = cameras.last();
        QObject::connect(watched, &WebRtcController::changed, &context, [&] {
            if (times.offered < 0 && watched->status() == MonitorStatus::negotiating)
                times.offered = elapsedMs(clock);
            if (times.connected < 0 && watched->status() == MonitorStatus::connected)
                times.connected = elapsedMs(clock);
        });
        QObject::connect(watched->remoteRenderer(), &media::VideoRenderer::frameChanged, &context, [&] {
            if (times.firstFrame < 0 && watched->remoteRenderer()->frameCount() > 0)
                times.firstFrame = elapsedMs(clock);
        });
    };
    QObject::connect(&provider, &SessionProvider::changed, &context, hook);

    clock.start();
    WebRtcController* controller = co_await provider.addParentCam(pin);
    times.joined = elapsedMs(clock);
    hook();
    std::function<bool()> shown = [&times] { return times.firstFrame >= 0; };
    co_await waitUntil(shown, std::chrono::seconds(15));
    QObject::disconnect(&provider, nullptr, &context, nullptr);
    co_await provider.removeParentCam(controller);
    co_return times;
}

} // namespace

QCoro::Task<bool> joinToFirstFrame(const BenchContext& context)
{
    StationProcess station(context.relay, context.newHome(QStringLiteral("station-join")));
    if (!co_await station.waitForPin(std::chrono::seconds(30))) {
        std::fprintf(stderr, "bench_session: the station did not start:\n%s\n", station.errors().constData());
        co_return false;
    }
    BenchDevice viewer(BenchDevice::Kind::viewer, context.relay.endpoint());
    co_await viewer.prepareViewer();
    co_await QCoro::sleepFor(std::chrono::seconds(1)); // the station's capture and certificate settle

    QList<double> total, joined, offered, connected;
    JoinTimes first;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString pin = station.pin();
        const JoinTimes times = co_await timeOneJoin(viewer.provider(), pin);
        if (round == 0)
            first = times;
        if (times.firstFrame < 0) {
            ++failures;
        } else {
            total << times.firstFrame;
            joined << times.joined;
            offered << times.offered;
            connected << times.connected;
        }
        // The station has let the viewer go before the next one comes.
        std::function<bool()> alone = [&station] { return station.viewers() == 0; };
        co_await waitUntil(alone, std::chrono::seconds(10));
        co_await QCoro::sleepFor(std::chrono::milliseconds(500));
    }
    co_await viewer.hangUp();

    Json figure{{"name", "join_to_first_frame_ms"},
                {"median", rounded(percentile(total, 0.5))},
                {"max", rounded(percentile(total, 1.0))},
                {"samples", toJsonArray(total)},
                {"failed_joins", failures},
                {"target_median", 400},
                {"median_room_joined", rounded(percentile(joined, 0.5))},
                {"median_offer_received", rounded(percentile(offered, 0.5))},
                {"median_ice_connected", rounded(percentile(connected, 0.5))},
                // The first join also pays for the first connection and decoder of each process.
                {"first_join",
                 {{"room_joined", rounded(first.joined)},
                  {"offer_received", rounded(first.offered)},
                  {"ice_connected", rounded(first.connected)},
                  {"first_frame", rounded(first.firstFrame)}}},
                {"station", "nidora-cli camera (own process)"},
                {"viewer", "SessionProvider::addParentCam, desktop viewer"}};
    printFigure(context, figure);
    co_return failures == 0;
}

} // namespace nidora::bench
