// The connection-lost alarm: an armed viewer watches `nidora-cli camera`, the station process is
// killed with SIGKILL (no hang-up, no last word) and the time until the viewer's alarm goes off
// is taken from the kill, which is when the station's last packet left.

#include "bench_device.h"
#include "figures.h"
#include "relay_process.h"
#include "station_process.h"

#include "services/security/security_mode_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <media/video_renderer.h>

#include <QElapsedTimer>

#include <signal.h>

namespace nidora::bench {

namespace {

constexpr int kills = 3;

// Milliseconds from the kill to the alarm, and to the status the chip shows; -1 when never.
struct Kill
{
    double reconnecting = -1;
    double alarm = -1;
};

QCoro::Task<Kill> killOnce(const BenchContext& context, int round)
{
    Kill result;
    StationProcess station(context.relay, context.newHome(QStringLiteral("alarm-%1").arg(round)));
    if (!co_await station.waitForPin(std::chrono::seconds(30)))
        co_return result;
    BenchDevice viewer(BenchDevice::Kind::viewer, context.relay.endpoint());
    co_await viewer.prepareViewer();
    WebRtcController* camera = co_await viewer.provider().addParentCam(station.pin());
    std::function<bool()> showing = [camera] {
        return camera->status() == MonitorStatus::connected && camera->remoteRenderer()->frameCount() > 10;
    };
    if (co_await waitUntil(showing, std::chrono::seconds(30))) {
        QElapsedTimer clock;
        QObject receiver;
        QObject::connect(camera, &WebRtcController::changed, &receiver, [&] {
            if (result.reconnecting < 0 && camera->status() == MonitorStatus::reconnecting)
                result.reconnecting = elapsedMs(clock);
            if (result.alarm < 0 && camera->connectionLostAlarm())
                result.alarm = elapsedMs(clock);
        });
        clock.start();
        ::kill(pid_t(station.pid()), SIGKILL);
        std::function<bool()> rang = [&result] { return result.alarm >= 0; };
        co_await waitUntil(rang, std::chrono::seconds(120));
    }
    co_await viewer.hangUp();
    co_return result;
}

} // namespace

QCoro::Task<bool> connectionLostAlarm(const BenchContext& context)
{
    SecurityModeService& mode = SecurityModeService::instance();
    mode.setArmingPeriod(std::chrono::milliseconds(0));
    co_await mode.setArmed(true);
    QList<double> alarms, reconnecting;
    for (int i = 0; i < kills; ++i) {
        const Kill kill = co_await killOnce(context, i);
        if (kill.alarm >= 0)
            alarms << kill.alarm;
        if (kill.reconnecting >= 0)
            reconnecting << kill.reconnecting;
    }
    co_await mode.setArmed(false);

    const SecurityTimings timings;
    Json figure{{"name", "connection_lost_alarm_ms"},
                {"kills", kills},
                {"alarms", int(alarms.size())},
                {"median", rounded(percentile(alarms, 0.5))},
                {"max", rounded(percentile(alarms, 1.0))},
                {"from_kill", toJsonArray(alarms)},
                {"status_reconnecting_from_kill", toJsonArray(reconnecting)},
                {"target_max", 15000},
                {"connection_lost_after_silence_ms", timings.connectionLostAfter.count()},
                {"station", "nidora-cli camera (own process) killed with SIGKILL; armed viewer in the bench process"}};
    printFigure(context, figure);
    co_return alarms.size() == kills;
}

} // namespace nidora::bench
