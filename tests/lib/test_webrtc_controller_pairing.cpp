// Viewers a station lets in, on the fake engine through the real relay: the person's answer, the
// open setting, pairs remembered across restarts, proofs on every connection and what a failed
// one does, and peers that speak only the plain protocol.

#include "live_device.h"
#include "manual_clock.h"
#include "relay_process.h"
#include "rewriting_relay_proxy.h"
#include "run_task.h"

#include "services/pairing/camera_pairs.h"
#include "services/pairing/pairing_crypto.h"
#include "services/pairing/remembered_viewers.h"
#include "services/pairing/remembered_viewers_model.h"

#include <QtTest>

using namespace nidora;

namespace {

constexpr int connectMs = 20000;

// What survives a device's restart: its pairing store (the stores are reopened from the file).
struct PairingFile
{
    TempPreferences prefs;
    PreferenceStoreSource source()
    {
        return [this] { return prefs.store(); };
    }
};

struct Options
{
    bool open = false;
    bool pairing = true;
    QString name = QStringLiteral("Anna's phone");
};

bool admits(const WebRtcController& station, const QString& name)
{
    const QVariantList pending = station.pendingViewers();
    return !pending.isEmpty() && pending.first().toMap().value(QStringLiteral("name")).toString() == name;
}

QString pendingId(const WebRtcController& station)
{
    return station.pendingViewers().value(0).toMap().value(QStringLiteral("id")).toString();
}

QVariantMap firstConnected(const WebRtcController& station)
{
    return station.connectedViewers().value(0).toMap();
}

bool logged(const FakeMediaDevice& device, EventKind kind)
{
    const auto events = device.eventLog.events();
    return std::any_of(events.begin(), events.end(), [kind](const SecurityEvent& event) { return event.kind == kind; });
}

} // namespace

class TestWebRtcControllerPairing : public QObject
{
    Q_OBJECT

    std::unique_ptr<RelayProcess> relay;
    ManualClock clock;

    std::unique_ptr<FakeMediaDevice> device(DeviceRole role, QUrl endpoint, PairingFile& file, const Options& options)
    {
        auto made = std::make_unique<FakeMediaDevice>(
            role, endpoint, std::nullopt, nullptr, [&](WebRtcController::Dependencies& dependencies) {
                dependencies.pairing.enabled = options.pairing;
                dependencies.pairing.store = file.source();
                dependencies.pairing.clock = clock.clock();
                dependencies.pairing.admissionTick = std::chrono::milliseconds(20);
                dependencies.pairing.proofLimit = std::chrono::milliseconds(3000);
                dependencies.pairing.deviceName = [name = options.name] { return name; };
            });
        if (role == DeviceRole::baby)
            runTask(made->settings.setAllowAnyViewerWithPin(options.open));
        runTask(made->controller->initRenderers());
        return made;
    }

    std::unique_ptr<FakeMediaDevice> station(PairingFile& file, Options options = {}, std::optional<QString> pin = {},
                                             std::optional<QUrl> endpoint = {})
    {
        auto made = device(DeviceRole::baby, endpoint.value_or(relay->endpoint()), file, options);
        runTask(made->controller->startSession(pin));
        return made;
    }

    std::unique_ptr<FakeMediaDevice> viewer(PairingFile& file, const FakeMediaDevice& of, Options options = {},
                                            std::optional<QUrl> endpoint = {})
    {
        auto made = device(DeviceRole::parent, endpoint.value_or(relay->endpoint()), file, options);
        runTask(made->controller->startSession(of.controller->pin()));
        return made;
    }

    // A viewer let in by the person and paired; both connected.
    void pairByYes(FakeMediaDevice& s, FakeMediaDevice& v)
    {
        QTRY_VERIFY_WITH_TIMEOUT(admits(*s.controller, QStringLiteral("Anna's phone")), connectMs);
        s.controller->allowViewer(pendingId(*s.controller));
        QTRY_VERIFY_WITH_TIMEOUT(v.controller->verified() && isUp(*v.controller), connectMs);
        QTRY_COMPARE_WITH_TIMEOUT(s.controller->rememberedViewersModel()->rowCount(), 1, connectMs);
    }

    // Pairs a viewer with a station by the person's yes, then both go; the room the pair is for.
    QString pairedRoom(PairingFile& stationFile, PairingFile& viewerFile)
    {
        auto s = station(stationFile);
        auto v = viewer(viewerFile, *s);
        pairByYes(*s, *v);
        return *s->controller->pin();
    }

    QString onlyPairId(FakeMediaDevice& s) { return s.controller->rememberedViewerStore().all().at(0).pairId; }

private Q_SLOTS:
    void initTestCase() { relay = std::make_unique<RelayProcess>(); }
    void cleanupTestCase() { relay.reset(); }

    // A viewer with a guessed PIN waits for the person; it gets no offer and no picture, and what
    // it asks of the station is ignored.
    void aGuessedPinGetsNothingWithoutTheStationsYes()
    {
        PairingFile stationFile, viewerFile;
        auto s = station(stationFile);
        auto v = viewer(viewerFile, *s);
        QTRY_VERIFY_WITH_TIMEOUT(admits(*s->controller, QStringLiteral("Anna's phone")), connectMs);
        QTRY_COMPARE_WITH_TIMEOUT(v->controller->admissionName(), QStringLiteral("asking"), connectMs);
        QCOMPARE(v->controller->admissionText(), QStringLiteral("Waiting for the camera's OK"));

        // Requests sent while waiting, then its leaving: the station takes them in this order.
        runTask(v->controller->setTorch(true));
        SignalingMessage leaving;
        leaving.type = PeerSignalType::hangup;
        leaving.roomId = *s->controller->pin();
        leaving.fromRole = name(DeviceRole::parent);
        runTask(v->controller->signaling().send(leaving));
        QTRY_VERIFY_WITH_TIMEOUT(s->controller->pendingViewers().isEmpty(), connectMs);
        QVERIFY(!s->controller->torchOn());
        QCOMPARE(s->engine.peerConnectionsOpened(), 0);
        QCOMPARE(framesOf(*v->controller), quint64(0));
        QVERIFY(!v->controller->babyPeerId() || !v->controller->peer(*v->controller->babyPeerId()));
    }

    void allowLetsTheViewerInAndBothKeepThePair()
    {
        PairingFile stationFile, viewerFile;
        auto s = station(stationFile);
        auto v = viewer(viewerFile, *s);
        // One question, however often the viewer re-joins meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(admits(*s->controller, QStringLiteral("Anna's phone")), connectMs);
        QCOMPARE(s->controller->pendingViewers().size(), 1);
        s->controller->allowViewer(pendingId(*s->controller));
        QVERIFY(s->controller->pendingViewers().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(*v->controller) > 3, connectMs);
        QTRY_VERIFY_WITH_TIMEOUT(v->controller->verified(), connectMs);
        QTRY_COMPARE_WITH_TIMEOUT(s->controller->rememberedViewersModel()->rowCount(), 1, connectMs);
        QCOMPARE(v->controller->admissionName(), QStringLiteral("none"));

        // The same code on both screens while pairing.
        QCOMPARE(v->controller->pairingCode().size(), 7);
        QCOMPARE(s->controller->pairingCode(), v->controller->pairingCode());
        QCOMPARE(firstConnected(*s->controller).value(QStringLiteral("verification")).toString(), QStringLiteral("verified"));

        const auto remembered = s->controller->rememberedViewerStore().all().at(0);
        QCOMPARE(remembered.name, QStringLiteral("Anna's phone"));
        const auto pair = pairing::CameraPairs(viewerFile.source()).find(*s->controller->pin());
        QVERIFY(pair);
        QCOMPARE(pair->pairId, remembered.pairId);
        QCOMPARE(pair->secret, remembered.secret);
        // The secret never reaches the screens' data.
        const QString shown = QString::fromUtf8(QJsonDocument::fromVariant(s->controller->connectedViewers()).toJson());
        QVERIFY(!shown.contains(pairing::toBase64Url(pair->secret)));
    }

    void denyOrSilenceEndsTheViewersAttempt_data()
    {
        QTest::addColumn<bool>("deny");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("denied") << true << "denied" << "The camera declined";
        QTest::newRow("expired") << false << "expired" << "The camera did not answer in time";
    }
    void denyOrSilenceEndsTheViewersAttempt()
    {
        QFETCH(bool, deny);
        QFETCH(QString, answer);
        QFETCH(QString, text);
        PairingFile stationFile, viewerFile;
        auto s = station(stationFile);
        auto v = viewer(viewerFile, *s);
        QTRY_VERIFY_WITH_TIMEOUT(admits(*s->controller, QStringLiteral("Anna's phone")), connectMs);
        if (deny) {
            s->controller->denyViewer(pendingId(*s->controller));
        } else {
            clock.advanceSecs(60);
        }
        QTRY_COMPARE_WITH_TIMEOUT(v->controller->admissionName(), answer, connectMs);
        QCOMPARE(v->controller->admissionText(), text);
        QVERIFY(s->controller->pendingViewers().isEmpty());
        // The viewer left the room and tries nothing more by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!v->controller->signaling().isConnected(), connectMs);
        QCOMPARE(v->controller->status(), MonitorStatus::idle);
        QCOMPARE(s->engine.peerConnectionsOpened(), 0);
        QCOMPARE(s->controller->rememberedViewersModel()->rowCount(), 0);
    }

    void theOpenSettingLetsEveryViewerInAndPairsIt()
    {
        PairingFile stationFile, viewerFile;
        auto s = station(stationFile, Options{.open = true});
        auto v = viewer(viewerFile, *s);
        QTRY_VERIFY_WITH_TIMEOUT(v->controller->verified() && framesOf(*v->controller) > 3, connectMs);
        QVERIFY(s->controller->pendingViewers().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(s->controller->rememberedViewersModel()->rowCount(), 1, connectMs);
    }

    // Both devices restart (their stores reopened from the files): the viewer is recognised,
    // proves itself and watches without a question; its last seen moves on.
    void aRememberedViewerRejoinsAfterBothRestart()
    {
        PairingFile stationFile, viewerFile;
        QString pin;
        QDateTime firstSeen;
        {
            auto s = station(stationFile);
            auto v = viewer(viewerFile, *s);
            pairByYes(*s, *v);
            pin = *s->controller->pin();
            firstSeen = s->controller->rememberedViewerStore().all().at(0).lastSeen;
        }
        stationFile.prefs.reopen();
        viewerFile.prefs.reopen();
        clock.advanceSecs(3600);

        auto s = station(stationFile, {}, pin);
        int asked = 0;
        QObject::connect(s->controller.get(), &WebRtcController::changed, s->controller.get(),
                         [&] { asked = std::max(asked, int(s->controller->pendingViewers().size())); });
        auto v = viewer(viewerFile, *s);
        QTRY_VERIFY_WITH_TIMEOUT(v->controller->verified() && framesOf(*v->controller) > 3, connectMs);
        QTRY_COMPARE_WITH_TIMEOUT(firstConnected(*s->controller).value(QStringLiteral("verification")).toString(),
                                  QStringLiteral("verified"), connectMs);
        QCOMPARE(asked, 0);
        QVERIFY(v->controller->pairingCode().isEmpty()); // a code only while a new pair is made
        QCOMPARE(s->controller->rememberedViewersModel()->rowCount(), 1);
        QCOMPARE(s->controller->rememberedViewerStore().all().at(0).lastSeen, firstSeen.addSecs(3600));
    }

    // A remembered viewer's media is held until its proof is verified: a viewer that cannot
    // prove (its secret is not the station's) never gets a picture.
    void aWrongProofEndsBothSidesWithoutARestart()
    {
        PairingFile stationFile, viewerFile;
        const QString pin = pairedRoom(stationFile, viewerFile);
        pairing::CameraPairs pairs(viewerFile.source());
        pairs.save(pin, pairing::CameraPair{pairs.find(pin)->pairId, pairing::newPairSecret()});

        auto s = station(stationFile, {}, pin);
        auto v = viewer(viewerFile, *s);
        QTRY_VERIFY_WITH_TIMEOUT(v->controller->identityFailed() && s->controller->identityFailed(), connectMs);
        QCOMPARE(v->controller->identityFailedText(), QStringLiteral("Camera identity check failed"));
        QCOMPARE(v->controller->verificationName(), QStringLiteral("failed"));
        QTRY_VERIFY_WITH_TIMEOUT(logged(*v, EventKind::identityCheckFailed) && logged(*s, EventKind::identityCheckFailed),
                                 connectMs);
        QTRY_VERIFY_WITH_TIMEOUT(!v->controller->signaling().isConnected(), connectMs);
        QTRY_VERIFY_WITH_TIMEOUT(s->controller->peers().empty(), connectMs);
        QCOMPARE(framesOf(*v->controller), quint64(0));
        QCOMPARE(v->engine.peerConnectionsOpened(), 1);
        QCOMPARE(s->engine.peerConnectionsOpened(), 1);
        // The failed viewer's pair stays: the station's person decides about it.
        QCOMPARE(s->controller->rememberedViewersModel()->rowCount(), 1);
        QCOMPARE(v->controller->status(), MonitorStatus::idle);
    }

    // A viewer holding a pair whose station sends no proof (a plain-protocol station in its room
    // now): identity check failed once the time is up, and no picture meanwhile.
    void aMissingProofFailsTheCheck()
    {
        PairingFile stationFile, viewerFile;
        const QString pin = pairedRoom(stationFile, viewerFile);
        PairingFile plainFile;
        auto s = station(plainFile, Options{.pairing = false}, pin);
        auto v = viewer(viewerFile, *s);
        QTRY_VERIFY_WITH_TIMEOUT(v->controller->identityFailed(), connectMs);
        QVERIFY(logged(*v, EventKind::identityCheckFailed));
        QCOMPARE(framesOf(*v->controller), quint64(0));
        QTRY_VERIFY_WITH_TIMEOUT(!v->controller->signaling().isConnected(), connectMs);
        QTRY_VERIFY_WITH_TIMEOUT(s->controller->peers().empty(), connectMs);
    }

    // A relay that puts fingerprints of its own into the descriptions (to sit in the middle of the
    // media with DTLS of its own) is caught by the proofs on both sides.
    void aRelayRewritingFingerprintsIsCaught()
    {
        PairingFile stationFile, viewerFile;
        const QString pin = pairedRoom(stationFile, viewerFile);
        RewritingRelayProxy proxy(relay->endpoint(), &RewritingRelayProxy::ownFingerprints);
        auto s = station(stationFile, {}, pin, proxy.endpoint());
        auto v = viewer(viewerFile, *s, {}, proxy.endpoint());
        QTRY_VERIFY_WITH_TIMEOUT(v->controller->identityFailed() && s->controller->identityFailed(), connectMs);
        QVERIFY(proxy.rewritten() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(logged(*v, EventKind::identityCheckFailed) && logged(*s, EventKind::identityCheckFailed),
                                 connectMs);
        QCOMPARE(framesOf(*v->controller), quint64(0));
        QTRY_VERIFY_WITH_TIMEOUT(!v->controller->signaling().isConnected(), connectMs);
    }

    // Forgetting a viewer ends its connection, and its next attempt is a new viewer's: asked about.
    void aForgottenViewerIsKeptOut()
    {
        PairingFile stationFile, viewerFile;
        auto s = station(stationFile);
        auto v = viewer(viewerFile, *s);
        pairByYes(*s, *v);
        QVERIFY(s->controller->forgetViewer(onlyPairId(*s)));
        QVERIFY(!s->controller->forgetViewer(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA")));
        QCOMPARE(s->controller->rememberedViewersModel()->rowCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(s->controller->peers().empty(), connectMs);
        QTRY_VERIFY_WITH_TIMEOUT(!isUp(*v->controller), connectMs);

        v.reset();
        viewerFile.prefs.reopen();
        auto again = viewer(viewerFile, *s);
        QTRY_VERIFY_WITH_TIMEOUT(admits(*s->controller, QStringLiteral("Anna's phone")), connectMs);
        QTRY_COMPARE_WITH_TIMEOUT(again->controller->admissionName(), QStringLiteral("asking"), connectMs);
        QCOMPARE(framesOf(*again->controller), quint64(0));
        // Allowed again, it gets a new pair in place of the forgotten one.
        const QString forgotten = pairing::CameraPairs(viewerFile.source()).find(*s->controller->pin())->pairId;
        s->controller->allowViewer(pendingId(*s->controller));
        QTRY_VERIFY_WITH_TIMEOUT(again->controller->verified() && framesOf(*again->controller) > 3, connectMs);
        QTRY_COMPARE_WITH_TIMEOUT(s->controller->rememberedViewersModel()->rowCount(), 1, connectMs);
        QVERIFY(onlyPairId(*s) != forgotten);
        QCOMPARE(pairing::CameraPairs(viewerFile.source()).find(*s->controller->pin())->pairId, onlyPairId(*s));
    }

    // A viewer of the plain protocol sends no hello: after the wait it is an unknown device the
    // person can let in, shown as not verified; and a pairing viewer of a plain station likewise.
    void plainProtocolPeersWorkUnverified()
    {
        PairingFile stationFile, viewerFile;
        auto s = station(stationFile);
        auto plain = viewer(viewerFile, *s, Options{.pairing = false});
        // The clock moves on until the hello wait, counted from the station seeing the viewer, is over.
        QTRY_VERIFY_WITH_TIMEOUT((clock.advanceSecs(1), admits(*s->controller, QStringLiteral("Unknown device"))), connectMs);
        s->controller->allowViewer(pendingId(*s->controller));
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(*plain->controller) > 3, connectMs);
        QTRY_COMPARE_WITH_TIMEOUT(firstConnected(*s->controller).value(QStringLiteral("verification")).toString(),
                                  QStringLiteral("notVerified"), connectMs);
        QCOMPARE(s->controller->rememberedViewersModel()->rowCount(), 0);

        PairingFile plainStationFile, pairingViewerFile;
        auto plainStation = station(plainStationFile, Options{.pairing = false});
        auto v = viewer(pairingViewerFile, *plainStation);
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(*v->controller) > 3, connectMs);
        QTRY_COMPARE_WITH_TIMEOUT(v->controller->verificationName(), QStringLiteral("notVerified"), connectMs);
        QVERIFY(!v->controller->identityFailed());
        QVERIFY(!pairing::CameraPairs(pairingViewerFile.source()).find(*plainStation->controller->pin()));
    }
};

QTEST_MAIN(TestWebRtcControllerPairing)
#include "test_webrtc_controller_pairing.moc"
