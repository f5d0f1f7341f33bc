// Live sessions end to end: a real relay process and real media engines on loopback, one
// controller per device, as a station and its viewers run them. What the media proves here:
// picture and sound arrive, a cut link is repaired, and pairing survives a disposal.

#include "live_device.h"
#include "relay_process.h"
#include "run_task.h"

#include <media/media_stream.h>
#include <media/media_stream_track.h>
#include <media/rtc_peer_connection.h>
#include <media/rtc_rtp_sender.h>
#include <media/rtc_stats_report.h>
#include <media/video_renderer.h>

#include <QGuiApplication>
#include <QtTest>

using namespace nidora;
using Json = nlohmann::ordered_json;

namespace {

// The longest a wait may take, not a fixed delay: the waiting macros poll and go on as soon as the
// condition is true.
constexpr int connectMs = 20000;

// Peak level of the sound the station hears from its viewers.
double talkBackLevel(const WebRtcController& station)
{
    // No stream, or a stream without audio, gives 0, the same as silence. Tests that need to tell
    // them apart look at srcObject() as well.
    const auto stream = station.remoteRenderer()->srcObject();
    double level = 0;
    // Both branches of the conditional need the same type, so the empty list is spelled out in
    // full.
    for (const auto& track : stream ? stream->getAudioTracks() : QList<std::shared_ptr<media::MediaStreamTrack>>{})
        level = std::max(level, track->audioLevel());
    return level;
}

} // namespace

class TestWebRtcController : public QObject
{
    Q_OBJECT

    std::unique_ptr<RelayProcess> relay;

    std::unique_ptr<LiveDevice> startedStation(SystemTorch* torch = nullptr)
    {
        return LiveDevice::startedStation(relay->endpoint(), torch);
    }
    std::unique_ptr<LiveDevice> joinedViewer(const LiveDevice& station, std::optional<QString> name = std::nullopt)
    {
        return LiveDevice::joinedViewer(relay->endpoint(), station, std::move(name));
    }

private Q_SLOTS:
    // One relay for every case: each case pairs in a room of its own (a fresh PIN).
    void initTestCase() { relay = std::make_unique<RelayProcess>(); }
    void cleanupTestCase() { relay.reset(); }

    void stationAndViewerSeeAndHearEachOther()
    {
        auto station = startedStation();
        WebRtcController& s = *station->controller;
        // A started station has no viewer yet, but its own picture is already there.
        QCOMPARE(s.status(), MonitorStatus::waitingPeer);
        QVERIFY(s.localStream());

        auto viewer = joinedViewer(*station, QStringLiteral("Nursery"));
        WebRtcController& v = *viewer->controller;
        QTRY_VERIFY_WITH_TIMEOUT(isUp(s) && isUp(v), connectMs);
        QCOMPARE(s.connectedParents(), 1);
        // The viewer must have recorded the station's relay id, since signals from other peers are
        // judged against it.
        QCOMPARE(v.babyPeerId(), std::optional<QString>(s.signaling().peerId()));

        // Video reaches the viewer and keeps coming.
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(v) > 10, connectMs);
        // Counting on from here tells a running stream from a few frames sent at the start.
        const quint64 frames = framesOf(v);
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(v) > frames + 10, connectMs);
        // The path may become known after the connection is up, so it is waited for on each side.
        // Two engines on loopback read as "LAN".
        QTRY_COMPARE_WITH_TIMEOUT(v.connectionPath(), QStringLiteral("LAN"), connectMs);
        QTRY_COMPARE_WITH_TIMEOUT(s.connectionPath(), QStringLiteral("LAN"), connectMs);

        // The viewer's microphone is in the connection but sends nothing until it talks.
        QVERIFY(v.parentMicNegotiated());
        // Silence cannot be waited for as an event, so sound gets a fixed 600 ms in which it could
        // have arrived.
        QTest::qWait(600);
        QVERIFY2(talkBackLevel(s) < 0.01, qPrintable(QString::number(talkBackLevel(s))));
        // Before the viewer talks, the station has not even attached a stream to play.
        QVERIFY(!s.remoteRenderer()->srcObject());
        runTask(v.setPushToTalk(true));
        QVERIFY(v.talking());
        // First the stream has to appear at the station, then sound in it; the level alone would
        // read 0 in both earlier cases.
        QTRY_VERIFY_WITH_TIMEOUT(s.remoteRenderer()->srcObject() != nullptr, connectMs);
        QTRY_VERIFY_WITH_TIMEOUT(talkBackLevel(s) > 0.02, connectMs);
        runTask(v.setPushToTalk(false));
        QVERIFY(!v.talking());
        // Only the sound has to stop. The test does not ask for the stream to be detached again.
        QTRY_VERIFY_WITH_TIMEOUT(talkBackLevel(s) < 0.01, connectMs);

        // Both ends logged the session start under the viewer's name.
        QCOMPARE(viewer->eventLog.events().first().label, std::optional<QString>(QStringLiteral("Nursery")));
        QCOMPARE(viewer->eventLog.events().first().kind, EventKind::connected);
    }

    // The alarm's wait counts from the moment the station's packets stop: when it is shorter than
    // the status chip's debounce, the alarm is up by the time the chip says "reconnecting".
    void theAlarmWaitCountsFromTheSilenceNotTheStatusDebounce()
    {
        auto station = startedStation();
        auto viewer = std::make_unique<LiveDevice>(DeviceRole::parent, relay->endpoint(), std::nullopt, nullptr,
                                                   [](WebRtcController::Dependencies& dependencies) {
                                                       dependencies.timings.disconnectDebounce = std::chrono::milliseconds(1500);
                                                       // Far shorter than the quiet link takes to be called failed
                                                       // (the status then turns "reconnecting" at once).
                                                       dependencies.timings.security.connectionLostAfter = std::chrono::milliseconds(50);
                                                   });
        runTask(viewer->controller->initRenderers());
        runTask(viewer->controller->startSession(station->controller->pin()));
        WebRtcController& v = *viewer->controller;
        QTRY_VERIFY_WITH_TIMEOUT(isUp(v), connectMs);
        viewer->securityMode.applyServerArmed(true);
        std::optional<bool> alarmWhenReconnecting;
        std::optional<MonitorStatus> statusWhenAlarmRang;
        QObject::connect(&v, &WebRtcController::changed, &v, [&] {
            if (!statusWhenAlarmRang && v.connectionLostAlarm())
                statusWhenAlarmRang = v.status();
            if (!alarmWhenReconnecting && v.status() == MonitorStatus::reconnecting)
                alarmWhenReconnecting = v.connectionLostAlarm();
        });

        for (const auto& link : v.peers())
            link->pc->setNetworkBlockedForTesting(true); // the station's packets stop arriving
        QTRY_VERIFY_WITH_TIMEOUT(alarmWhenReconnecting.has_value(), connectMs);
        QVERIFY(*alarmWhenReconnecting);
        // The alarm does not wait for the link to be called failed: the chip still reads connected
        // (its debounce ends without a repair while connected), the camera is silent all the same.
        QCOMPARE(statusWhenAlarmRang, std::optional<MonitorStatus>(MonitorStatus::connected));
        QCOMPARE(viewer->eventLog.events().first().kind, EventKind::connectionLost);
        for (const auto& link : v.peers())
            link->pc->setNetworkBlockedForTesting(false);
    }

    void aCutLinkIsRepairedByItself()
    {
        auto station = startedStation();
        auto viewer = joinedViewer(*station);
        WebRtcController& s = *station->controller;
        WebRtcController& v = *viewer->controller;
        QTRY_VERIFY_WITH_TIMEOUT(isUp(s) && isUp(v), connectMs);
        const QString viewerId = v.signaling().peerId();

        // Watches the station's repair attempts; the viewer's own are not counted.
        QSignalSpy attempts(&s.reconnection(), &ReconnectionManager::attemptStarted);
        // Blocks or frees the media links of both devices. The peers are listed at the time of the
        // call, and signalling through the relay goes on.
        const auto block = [&](bool blocked) {
            for (const auto* device : {&s, &v})
                for (const auto& link : device->peers())
                    link->pc->setNetworkBlockedForTesting(blocked);
        };
        block(true);
        QTRY_COMPARE_WITH_TIMEOUT(s.status(), MonitorStatus::reconnecting, connectMs);
        QTRY_COMPARE_WITH_TIMEOUT(v.status(), MonitorStatus::reconnecting, connectMs);
        // The link stays cut until a second attempt has begun, so the station has to try again
        // after one that could not succeed.
        QTRY_VERIFY_WITH_TIMEOUT(attempts.count() >= 2, connectMs);
        block(false);

        QTRY_VERIFY_WITH_TIMEOUT(isUp(s) && isUp(v), connectMs);
        // Success has to reset the repair: the counter is back at 0 and no further attempt is
        // waiting.
        QCOMPARE(s.reconnection().attempt(), 0);
        QVERIFY(!s.reconnection().isArmed());
        const quint64 frames = framesOf(v);
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(v) > frames + 10, connectMs);
        // The viewer is still known under the same id, so it was repaired in place and did not
        // come back as a new peer.
        QVERIFY(s.peer(viewerId));
    }

    void aRestartMeetingARejoinSendsOneOffer_data()
    {
        QTest::addColumn<bool>("rejoinFirst");
        // The viewer joins again as the station's first attempt starts: its offer is on its way
        // when the relay announces the viewer.
        QTest::newRow("attempt first") << false;
        // The viewer joins again while the station waits for its first attempt: the re-join's
        // offer is the repair, and the attempt that follows takes it as its own.
        QTest::newRow("re-join first") << true;
    }

    // Both ends repair at once: the station's ICE-restart offer and the offer its viewer's
    // re-join asks for are one offer, so the two cannot cross on one connection.
    void aRestartMeetingARejoinSendsOneOffer()
    {
        QFETCH(bool, rejoinFirst);
        auto station = startedStation();
        auto viewer = joinedViewer(*station);
        WebRtcController& s = *station->controller;
        WebRtcController& v = *viewer->controller;
        QTRY_VERIFY_WITH_TIMEOUT(isUp(s) && isUp(v), connectMs);

        const auto block = [&](bool blocked) {
            for (const auto* device : {&s, &v})
                for (const auto& link : device->peers())
                    link->pc->setNetworkBlockedForTesting(blocked);
        };
        QStringList errors;
        QObject context;
        for (WebRtcController* controller : {&s, &v})
            QObject::connect(controller, &WebRtcController::changed, &context, [&errors, controller, &s] {
                if (controller->status() == MonitorStatus::error)
                    errors << (controller == &s ? QStringLiteral("station") : QStringLiteral("viewer"));
            });
        // Until the repair is over: once connected again, the viewer's own re-join (its back-off
        // runs too) may still ask for an ordinary re-offer.
        int offers = 0;
        const auto listener = v.signaling().addListener([&offers, &v](const SignalingMessage& message) {
            offers += message.type == PeerSignalType::offer && !isUp(v);
        });
        const QString room = *s.pin();
        const auto rejoin = [&] {
            block(false);
            v.signaling().joinRoom(DeviceRole::parent, room); // what the viewer's own repair does
        };
        QSignalSpy attempts(&s.reconnection(), &ReconnectionManager::attemptStarted);
        if (!rejoinFirst) {
            QObject::connect(&s.reconnection(), &ReconnectionManager::attemptStarted, &context, [&](int attempt) {
                if (attempt == 1)
                    rejoin();
            });
        }
        block(true);
        if (rejoinFirst) {
            QTRY_VERIFY_WITH_TIMEOUT(s.reconnection().isArmed(), connectMs);
            QCOMPARE(attempts.count(), 0);
            rejoin();
        }
        QTRY_VERIFY_WITH_TIMEOUT(isUp(s) && isUp(v), connectMs);
        const quint64 frames = framesOf(v);
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(v) > frames + 10, connectMs);
        v.signaling().removeListener(listener);
        QCOMPARE(offers, 1);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char(','))));
    }

    void disposingInTheMiddleOfPairingIsSafe()
    {
        auto station = startedStation();
        // The waits let pairing get to different depths before it is broken off, from hardly begun
        // at 0 ms to well under way at 200 ms.
        for (int delayMs : {0, 5, 50, 200}) {
            auto viewer = std::make_unique<LiveDevice>(DeviceRole::parent, relay->endpoint());
            // Left running on purpose, unlike in joinedViewer(), so that dispose() falls into the
            // middle of the work.
            viewer->controller->startSession(station->controller->pin());
            QTest::qWait(delayMs);
            viewer->controller->dispose();
            // The device goes right after dispose(), while steps of the session may still be
            // pending, and the next round starts with a new one.
            viewer.reset();
        }
        // The station is still fine for the next viewer.
        auto viewer = joinedViewer(*station);
        // Four abandoned pairings must not leave the station stuck: a fifth viewer joins with the
        // same PIN and connects.
        QTRY_VERIFY_WITH_TIMEOUT(isUp(*viewer->controller), connectMs);
    }
};

int main(int argc, char** argv)
{
    // The application object comes before the test object because timers, queued signals and the
    // waiting macros need its event handling.
    QGuiApplication app(argc, argv);
    TestWebRtcController test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_webrtc_controller.moc"
