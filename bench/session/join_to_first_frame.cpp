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

struct JoinRounds
{
    QList<double> total, joined, offered, connected;
    JoinTimes first;
    int failures = 0;
};

QCoro::Task<JoinRounds> timeJoins(StationProcess& station, SessionProvider& provider)
{
    JoinRounds result;
    for (int round = 0; round < rounds; ++round) {
        const QString pin = station.pin();
        const JoinTimes times = co_await timeOneJoin(provider, pin);
        if (round == 0)
            result.first = times;
        if (times.firstFrame < 0) {
            ++result.failures;
        } else {
            result.total << times.firstFrame;
            result.joined << times.joined;
            result.offered << times.offered;
            result.connected << times.connected;
        }
        // The station has let the viewer go before the next one comes.
        std::function<bool()> alone = [&station] { return station.viewers() == 0; };
        co_await waitUntil(alone, std::chrono::seconds(10));
        co_await QCoro::sleepFor(std::chrono::milliseconds(500));
    }
    co_return result;
}

Json joinFigure(const char* name, const JoinRounds& rounds, const char* station, const char* viewer)
{
    return Json{{"name", name},
                {"median", rounded(percentile(rounds.total, 0.5))},
                {"max", rounded(percentile(rounds.total, 1.0))},
                {"samples", toJsonArray(rounds.total)},
                {"failed_joins", rounds.failures},
                {"target_median", 400},
                {"median_room_joined", rounded(percentile(rounds.joined, 0.5))},
                {"median_offer_received", rounded(percentile(rounds.offered, 0.5))},
                {"median_ice_connected", rounded(percentile(rounds.connected, 0.5))},
                // The first join also pays for the first connection and decoder of each process.
                {"first_join",
                 {{"room_joined", rounded(rounds.first.joined)},
                  {"offer_received", rounded(rounds.first.offered)},
                  {"ice_connected", rounded(rounds.first.connected)},
                  {"first_frame", rounded(rounds.first.firstFrame)}}},
                {"station", station},
                {"viewer", viewer}};
}

} // namespace

QCoro::Task<bool> joinToFirstFrame(const BenchContext& context)
{
    const QString home = context.newHome(QStringLiteral("station-join"));
    BenchDevice viewer(BenchDevice::Kind::viewer, context.relay.endpoint());
    co_await viewer.prepareViewer();
    QString pin;
    bool ok = true;
    {
        // Open to every viewer with the PIN: the first join pairs the viewer, the others prove it.
        StationProcess station(context.relay, home);
        if (!co_await station.waitForPin(std::chrono::seconds(30))) {
            std::fprintf(stderr, "bench_session: the station did not start:\n%s\n", station.errors().constData());
            co_return false;
        }
        pin = station.pin();
        co_await QCoro::sleepFor(std::chrono::seconds(1)); // the station's capture and certificate settle
        const JoinRounds open = co_await timeJoins(station, viewer.provider());
        printFigure(context, joinFigure("join_to_first_frame_ms", open, "nidora-cli camera --open (own process)",
                                        "SessionProvider::addParentCam, desktop viewer (paired on its first join)"));
        ok = open.failures == 0;
        station.stop();
    }
    // The same station restarted, letting in only the viewers it remembers: every join proves
    // both sides before the picture is let through.
    StationProcess station(context.relay, home, StationProcess::Options{false, pin, QStringLiteral("station-closed")});
    if (!co_await station.waitForPin(std::chrono::seconds(30))) {
        std::fprintf(stderr, "bench_session: the station did not restart:\n%s\n", station.errors().constData());
        co_return false;
    }
    co_await QCoro::sleepFor(std::chrono::seconds(1));
    const JoinRounds remembered = co_await timeJoins(station, viewer.provider());
    co_await viewer.hangUp();
    printFigure(context, joinFigure("remembered_viewer_join_to_first_frame_ms", remembered,
                                    "nidora-cli camera, restarted, not open (own process)",
                                    "SessionProvider::addParentCam, desktop viewer it remembers"));
    co_return ok && remembered.failures == 0;
}

} // namespace nidora::bench
