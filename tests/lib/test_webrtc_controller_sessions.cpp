// The rules of live sessions, with the fake media engine and a real relay process: what each
// viewer is sent, controls and their echo, hang-up, re-offers, which signals count, alerts and
// the lost-camera alarm. test_webrtc_controller proves the same sessions with real media.

#include "live_device.h"
#include "relay_process.h"
#include "run_task.h"

#include "platform/method_channel.h"
#include "services/torch/system_torch.h"

#include <media/media_stream_track.h>
#include <media/rtc_peer_connection.h>
#include <media/rtc_rtp_sender.h>

#include <QGuiApplication>
#include <QRegularExpression>
#include <QtTest>

using namespace nidora;
using Json = nlohmann::ordered_json;

namespace {

constexpr int connectMs = 20000;

// A platform torch that switches whatever it is asked to.
class WorkingTorchChannel : public MethodChannel
{
public:
    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override
    {
        calls << method + QLatin1Char('=') + arguments.value(QStringLiteral("enabled")).toString();
        co_return QVariant(true);
    }
    QStringList calls;
};

std::optional<media::RtcRtpEncodingParameters> videoEncodingFor(const WebRtcController& station, const QString& viewerId)
{
    const auto link = station.peer(viewerId);
    if (!link || !link->pc)
        return std::nullopt;
    for (const auto& sender : link->pc->getSenders()) {
        if (sender->track() && sender->track()->kind() == QLatin1String("video")) {
            const auto encodings = sender->getParameters().encodings;
            if (!encodings.isEmpty())
                return encodings.first();
        }
    }
    return std::nullopt;
}

} // namespace

class TestWebRtcControllerSessions : public QObject
{
    Q_OBJECT

    std::unique_ptr<RelayProcess> relay;

    std::unique_ptr<FakeMediaDevice> startedStation(SystemTorch* torch = nullptr)
    {
        return FakeMediaDevice::startedStation(relay->endpoint(), torch);
    }
    std::unique_ptr<FakeMediaDevice> joinedViewer(const FakeMediaDevice& station, std::optional<QString> name = std::nullopt)
    {
        return FakeMediaDevice::joinedViewer(relay->endpoint(), station, std::move(name));
    }

private Q_SLOTS:
    // One relay for every case: each case pairs in a room of its own (a fresh PIN).
    void initTestCase() { relay = std::make_unique<RelayProcess>(); }
    void cleanupTestCase() { relay.reset(); }

    void pinsAreSixDigits()
    {
        QSet<QChar> firstDigits;
        for (int i = 0; i < 300; ++i) {
            const QString pin = WebRtcController::newPin();
            QCOMPARE(pin.size(), 6);
            QVERIFY2(std::all_of(pin.begin(), pin.end(), [](QChar c) { return c.isDigit(); }), qPrintable(pin));
            firstDigits.insert(pin.front());
        }
        QVERIFY2(firstDigits.contains(u'0'), "a PIN may begin with 0");
    }


    void eachViewerGetsTheQualityItAskedFor()
    {
        auto station = startedStation();
        WebRtcController& s = *station->controller;
        auto low = std::make_unique<FakeMediaDevice>(DeviceRole::parent, relay->endpoint());
        runTask(low->settings.setVideoQuality(VideoQuality::low));
        runTask(low->controller->startSession(s.pin()));
        auto high = joinedViewer(*station);
        QTRY_VERIFY_WITH_TIMEOUT(isUp(*low->controller) && isUp(*high->controller), connectMs);

        const QString lowId = low->controller->signaling().peerId();
        const QString highId = high->controller->signaling().peerId();
        QTRY_VERIFY_WITH_TIMEOUT(videoEncodingFor(s, lowId) && videoEncodingFor(s, lowId)->maxBitrate == 350000, connectMs);
        QCOMPARE(videoEncodingFor(s, lowId)->scaleResolutionDownBy, std::optional<double>(2.0));
        QCOMPARE(videoEncodingFor(s, lowId)->maxFramerate, std::optional<double>(15));
        QCOMPARE(videoEncodingFor(s, highId)->maxBitrate, std::optional<int>(2200000));
        QCOMPARE(videoEncodingFor(s, highId)->scaleResolutionDownBy, std::optional<double>(1.0));

        // Asking for more than the station sends gives the station's own quality.
        runTask(station->settings.setVideoQuality(VideoQuality::medium));
        QTRY_COMPARE_WITH_TIMEOUT(videoEncodingFor(s, highId)->maxBitrate, std::optional<int>(900000), connectMs);
        QCOMPARE(videoEncodingFor(s, lowId)->maxBitrate, std::optional<int>(350000));
        QCOMPARE(videoEncodingFor(s, lowId)->scaleResolutionDownBy, std::optional<double>(1.5));

        // Each viewer's picture keeps coming.
        const quint64 lowFrames = framesOf(*low->controller);
        const quint64 highFrames = framesOf(*high->controller);
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(*low->controller) > lowFrames + 5 && framesOf(*high->controller) > highFrames + 5,
                                 connectMs);

        // One viewer leaving leaves the other connected and the station connected.
        runTask(low->controller->hangUp());
        QTRY_COMPARE_WITH_TIMEOUT(int(s.peers().size()), 1, connectMs);
        QCOMPARE(s.status(), MonitorStatus::connected);
        QCOMPARE(s.peers().front()->peerId, highId);
    }


    void controlsRoundTripWithTheStationsStateEchoed()
    {
        WorkingTorchChannel channel;
        SystemTorch torch(&channel);
        auto station = startedStation(&torch);
        WebRtcController& s = *station->controller;
        auto viewer = joinedViewer(*station);
        auto other = joinedViewer(*station);
        WebRtcController& v = *viewer->controller;
        QTRY_VERIFY_WITH_TIMEOUT(isUp(v) && isUp(*other->controller), connectMs);

        runTask(v.setDisplayMode(BabyDisplayMode::black));
        QCOMPARE(v.displayMode(), BabyDisplayMode::black); // at once, before the station answers
        QTRY_COMPARE_WITH_TIMEOUT(s.displayMode(), BabyDisplayMode::black, connectMs);
        QTRY_COMPARE_WITH_TIMEOUT(other->controller->displayMode(), BabyDisplayMode::black, connectMs);

        runTask(v.setTorch(true));
        QTRY_VERIFY_WITH_TIMEOUT(s.torchOn(), connectMs);
        QTRY_VERIFY_WITH_TIMEOUT(other->controller->torchOn(), connectMs);
        // The torch goes off by itself and every viewer hears of it.
        QTRY_VERIFY_WITH_TIMEOUT(!s.torchOn() && !v.torchOn() && !other->controller->torchOn(), connectMs);
        QVERIFY2(channel.calls.contains(QStringLiteral("setTorch=false")), qPrintable(channel.calls.join(',')));
        QVERIFY(v.stationControls().torch); // a phone's torch channel: the station says it has one

        runTask(v.switchCamera());
        QTRY_VERIFY_WITH_TIMEOUT(s.frontCamera(), connectMs);
        QTRY_VERIFY_WITH_TIMEOUT(v.frontCamera() && other->controller->frontCamera(), connectMs);
        QVERIFY(isUp(v));
    }


    void aStationWithoutAnyTorchAnnouncesItOff()
    {
        auto station = startedStation(); // test pattern, no platform torch
        auto viewer = joinedViewer(*station);
        WebRtcController& v = *viewer->controller;
        QTRY_VERIFY_WITH_TIMEOUT(isUp(v), connectMs);
        QSignalSpy changes(&v, &WebRtcController::changed);
        runTask(v.setTorch(true));
        QVERIFY(changes.count() >= 1); // optimistic on
        QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 2 && !v.torchOn(), connectMs);
        QVERIFY(!station->controller->torchOn());
        // It said so in its offer, so the viewer can show the torch as unavailable beforehand.
        QVERIFY(!v.stationControls().torch);
        QVERIFY(!v.stationControls().recording);
    }


    void hangUpFromEitherSide()
    {
        auto station = startedStation();
        auto first = joinedViewer(*station);
        QTRY_VERIFY_WITH_TIMEOUT(isUp(*first->controller), connectMs);

        runTask(first->controller->hangUp());
        QCOMPARE(first->controller->status(), MonitorStatus::idle);
        QVERIFY(!first->controller->pin());
        QTRY_COMPARE_WITH_TIMEOUT(station->controller->status(), MonitorStatus::waitingPeer, connectMs);
        QVERIFY(station->controller->peers().empty());

        auto second = joinedViewer(*station);
        QTRY_VERIFY_WITH_TIMEOUT(isUp(*second->controller), connectMs);
        runTask(station->controller->hangUp());
        QCOMPARE(station->controller->status(), MonitorStatus::idle);
        QTRY_COMPARE_WITH_TIMEOUT(second->controller->status(), MonitorStatus::waitingPeer, connectMs);
        QVERIFY(second->controller->peers().empty());
        QCOMPARE(station->eventLog.events().first().kind, EventKind::disconnected);
    }


    void aSecondReadyFromTheSameViewerReoffersOnTheSameConnection()
    {
        auto station = startedStation();
        auto viewer = joinedViewer(*station);
        WebRtcController& s = *station->controller;
        QTRY_VERIFY_WITH_TIMEOUT(isUp(s) && isUp(*viewer->controller), connectMs);
        const QString viewerId = viewer->controller->signaling().peerId();
        const auto pc = s.peer(viewerId)->pc;
        const QString firstOffer = pc->localDescription()->sdp;

        // What a viewer's repair does: join the room again.
        const QString room = *s.pin();
        runTask(viewer->controller->signaling().joinRoom(DeviceRole::parent, room));
        QTRY_VERIFY_WITH_TIMEOUT(pc->localDescription()->sdp != firstOffer, connectMs);
        QCOMPARE(s.peer(viewerId)->pc, pc);
        const auto ufrag = [](const QString& sdp) {
            return QRegularExpression(QStringLiteral("a=ice-ufrag:(\\S+)")).match(sdp).captured(1);
        };
        QCOMPARE(ufrag(pc->localDescription()->sdp), ufrag(firstOffer)); // no ICE restart
        const quint64 frames = framesOf(*viewer->controller);
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(*viewer->controller) > frames + 10, connectMs);
        QVERIFY(isUp(s));
    }


    void signalsFromPeersThatAreNotTheStationAreIgnored()
    {
        auto station = startedStation();
        auto viewer = joinedViewer(*station);
        WebRtcController& v = *viewer->controller;
        QTRY_VERIFY_WITH_TIMEOUT(isUp(v), connectMs);
        const QString room = *station->controller->pin();

        // Another viewer of the room tries to steer this viewer's picture and connection.
        auto options = SignalingService::defaultOptions();
        options.endpoint = [url = relay->endpoint()] { return url; };
        SignalingService rogue(options);
        runTask(rogue.connect());
        runTask(rogue.joinRoom(DeviceRole::parent, room));
        const QString to = v.signaling().peerId();
        const auto send = [&](PeerSignalType type, Json payload, std::optional<QString> fromRole) {
            SignalingMessage message;
            message.type = type;
            message.toPeerId = to;
            message.fromRole = fromRole;
            message.payload = std::move(payload);
            runTask(rogue.send(message));
        };
        const QString parent = QStringLiteral("parent");
        send(PeerSignalType::displayMode, Json{{"mode", "black"}}, parent);
        send(PeerSignalType::torch, Json{{"active", true}}, parent);
        send(PeerSignalType::offer, Json{{"sdp", "v=0"}, {"type", "offer"}}, parent);
        send(PeerSignalType::answer, Json{{"sdp", "v=0"}, {"type", "answer"}}, parent);
        send(PeerSignalType::ice, Json{{"candidate", "candidate:1 1 UDP 1 10.9.9.9 9 typ host"}, {"sdpMid", "0"}}, parent);
        send(PeerSignalType::hangup, Json::object(), parent);

        // A marker from the real station arrives after all of them.
        runTask(station->controller->setDisplayMode(BabyDisplayMode::nightLight));
        QTRY_COMPARE_WITH_TIMEOUT(v.displayMode(), BabyDisplayMode::nightLight, connectMs);
        QCOMPARE(v.status(), MonitorStatus::connected);
        QVERIFY(!v.torchOn());
        QCOMPARE(v.babyPeerId(), std::optional<QString>(station->controller->signaling().peerId()));
        QCOMPARE(int(v.peers().size()), 1);

        // At the station, a viewer cannot pose as a station to switch a viewer's view.
        SignalingMessage posing;
        posing.type = PeerSignalType::displayMode;
        posing.fromRole = QStringLiteral("baby");
        posing.payload = Json{{"mode", "black"}};
        try {
            runTask(rogue.send(posing));
        } catch (const std::exception&) {
            // The relay may refuse a claimed role outright; either way nothing may change.
        }
        runTask(station->controller->setDisplayMode(BabyDisplayMode::normal));
        QTRY_COMPARE_WITH_TIMEOUT(v.displayMode(), BabyDisplayMode::normal, connectMs);
        QCOMPARE(station->controller->displayMode(), BabyDisplayMode::normal);
        runTask(rogue.disconnect());
    }


    void alertsComeOnlyFromTheStationAndOnlyWhileArmed()
    {
        auto station = startedStation();
        auto viewer = joinedViewer(*station, QStringLiteral("Nursery"));
        WebRtcController& v = *viewer->controller;
        QTRY_VERIFY_WITH_TIMEOUT(isUp(v), connectMs);
        QTRY_COMPARE_WITH_TIMEOUT(station->controller->status(), MonitorStatus::connected, connectMs);
        QStringList reasonsShown;
        QObject::connect(&v, &WebRtcController::changed, &v, [&] {
            if (v.securityAlertActive())
                reasonsShown << v.securityAlertReason().value_or(QString());
        });
        // Scene changes until the station has seen one (its first frames may only become the reference).
        QTimer motion;
        QObject::connect(&motion, &QTimer::timeout, &motion, [&] { station->engine.injectMotion(); });
        motion.start(250);

        // Disarmed: the station reports the motion, the viewer shows nothing.
        QTRY_VERIFY_WITH_TIMEOUT(station->controller->securityAlertActive(), connectMs);
        QCOMPARE(station->controller->securityAlertReason(), std::optional<QString>(QStringLiteral("motion")));
        motion.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!station->controller->securityAlertActive(), connectMs);
        QVERIFY(reasonsShown.isEmpty());

        // Armed: a room member that only claims to be the station is not believed.
        viewer->securityMode.applyServerArmed(true);
        auto options = SignalingService::defaultOptions();
        options.endpoint = [url = relay->endpoint()] { return url; };
        SignalingService rogue(options);
        runTask(rogue.connect());
        runTask(rogue.joinRoom(DeviceRole::parent, *station->controller->pin()));
        SignalingMessage claim;
        claim.type = PeerSignalType::cryAlert;
        claim.fromRole = QStringLiteral("baby");
        claim.payload = Json{{"active", true}, {"reason", "sound"}};
        try {
            runTask(rogue.send(claim));
        } catch (const std::exception&) {
            // The relay may refuse the claimed role itself; either way no alert may show.
        }
        // The real station's alert comes after the claim and is the one that shows.
        motion.start(250);
        QTRY_VERIFY_WITH_TIMEOUT(v.securityAlertActive(), connectMs);
        motion.stop();
        QCOMPARE(reasonsShown.first(), QStringLiteral("motion"));
        QVERIFY(!reasonsShown.contains(QStringLiteral("sound")));
        const auto events = viewer->eventLog.events();
        QCOMPARE(events.first().kind, EventKind::motion);
        QCOMPARE(events.first().label, std::optional<QString>(QStringLiteral("Nursery")));
        QCOMPARE(events.first().roomPin, station->controller->pin());
        QVERIFY(std::none_of(events.begin(), events.end(), [](const SecurityEvent& e) { return e.kind == EventKind::sound; }));
        // The end comes with the station's hold.
        QTRY_VERIFY_WITH_TIMEOUT(!v.securityAlertActive(), connectMs);
        runTask(rogue.disconnect());

        // Alerts turned off on the viewer: armed or not, the station's next report shows nothing.
        runTask(viewer->settings.setCryAlertsEnabled(false));
        reasonsShown.clear();
        motion.start(250);
        QTRY_VERIFY_WITH_TIMEOUT(station->controller->securityAlertActive(), connectMs);
        motion.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!station->controller->securityAlertActive(), connectMs);
        QVERIFY(reasonsShown.isEmpty());
    }


    void aLostCameraRingsWhileArmed_data()
    {
        QTest::addColumn<bool>("alarmSetting");
        QTest::newRow("on") << true;
        QTest::newRow("turned off") << false;
    }

    void aLostCameraRingsWhileArmed()
    {
        QFETCH(bool, alarmSetting);
        auto station = startedStation();
        auto viewer = joinedViewer(*station, QStringLiteral("Nursery"));
        WebRtcController& v = *viewer->controller;
        runTask(viewer->settings.setConnectionLostAlarmEnabled(alarmSetting));
        QTRY_VERIFY_WITH_TIMEOUT(isUp(v), connectMs);
        viewer->securityMode.applyServerArmed(true);
        QSignalSpy rings(&v, &WebRtcController::connectionLostAlarmRing);

        station.reset(); // gone without a word
        QTRY_VERIFY_WITH_TIMEOUT(v.status() == MonitorStatus::reconnecting || v.status() == MonitorStatus::waitingPeer, connectMs);
        if (!alarmSetting) {
            QTest::qWait(1500); // five times the alarm's wait
            QVERIFY(!v.connectionLostAlarm());
            QCOMPARE(rings.count(), 0);
            QCOMPARE(viewer->engine.alarmTonesPlayed(), 0);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(v.connectionLostAlarm(), connectMs);
        QTRY_VERIFY_WITH_TIMEOUT(rings.count() >= 3, connectMs); // it keeps ringing
        QTRY_VERIFY_WITH_TIMEOUT(viewer->engine.alarmTonesPlayed() >= 2, connectMs); // and is heard
        QCOMPARE(viewer->eventLog.events().first().kind, EventKind::connectionLost);
        QCOMPARE(viewer->eventLog.events().first().label, std::optional<QString>(QStringLiteral("Nursery")));
        v.dismissConnectionLostAlarm();
        QVERIFY(!v.connectionLostAlarm());
        const int ringsAtDismiss = int(rings.count());
        QTest::qWait(500);
        QCOMPARE(int(rings.count()), ringsAtDismiss);
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    TestWebRtcControllerSessions test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_webrtc_controller_sessions.moc"
