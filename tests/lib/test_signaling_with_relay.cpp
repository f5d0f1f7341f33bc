/*
 * Runs several SignalingService clients against a relay started by RelayProcess and checks who
 * hears what. Client ties one service to the list of messages it received; join connects and
 * enters a room, after which the service polls by itself and the list fills while the event loop
 * runs. Expectations on received messages therefore use QTRY macros, and checks that something did
 * not arrive come after such a wait. Every test starts its own relay, so rooms and tokens do not
 * carry over from one test to the next.
 */
#include "services/signaling/signaling_service.h"

#include "config/app_config.h"

#include "relay_process.h"
#include "run_task.h"
#include "throwaway_ca.h"

#include <QRegularExpression>

#include <QTest>

using namespace nidora;

namespace {

// One relay client with everything it received.
struct Client
{
    // The options are given by position: endpoint, CA file, timings, sleeper, the last two left
    // empty. The listener captures this, so a Client must stay where it was built.
    explicit Client(QUrl endpoint, QString caFile = {})
        : signaling(SignalingService::Options{[endpoint] { return endpoint; }, std::move(caFile), {}, {}})
    {
        signaling.addListener([this](const SignalingMessage& message) { received << message; });
    }
    explicit Client(const RelayProcess& relay, QString caFile = {})
        : Client(relay.endpoint(), std::move(caFile))
    {
    }

    // Can be called again after a disconnect, because it goes through both steps each time;
    // joining needs a connected service.
    void join(DeviceRole role, const QString& room)
    {
        runTask(signaling.connect());
        runTask(signaling.joinRoom(role, room));
    }
    // Leaves room and sender unset, since the service fills them in from the joined session.
    // Without a receiver the message goes to the whole room. Every type gets the same payload, as
    // the tests look mainly at the type.
    void send(PeerSignalType type, std::optional<QString> to = std::nullopt)
    {
        SignalingMessage message;
        message.type = type;
        message.toPeerId = std::move(to);
        message.payload = nlohmann::ordered_json{{"active", true}};
        runTask(signaling.send(message));
    }
    // Lists one peer's messages in order of arrival. Filtering by sender keeps the expectations
    // exact although messages of different peers may arrive interleaved.
    QList<PeerSignalType> typesFrom(const QString& peer) const
    {
        QList<PeerSignalType> types;
        for (const auto& message : received) {
            if (message.fromPeerId == peer)
                types << message.type;
        }
        return types;
    }
    QString id() const { return signaling.peerId(); }

    SignalingService signaling;
    QList<SignalingMessage> received;
};

} // namespace

class TestSignalingWithRelay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressedAndUnaddressedMessages()
    {
        RelayProcess relay;
        Client camera(relay), viewer(relay), otherViewer(relay);
        // The order of joining matters below: the camera hears a ready from each viewer that comes
        // after it, and the viewers find the camera already present.
        camera.join(DeviceRole::baby, QStringLiteral("246810"));
        viewer.join(DeviceRole::parent, QStringLiteral("246810"));
        otherViewer.join(DeviceRole::parent, QStringLiteral("246810"));

        QTRY_COMPARE(camera.typesFrom(viewer.id()), QList<PeerSignalType>{PeerSignalType::ready});
        QTRY_COMPARE(camera.typesFrom(otherViewer.id()), QList<PeerSignalType>{PeerSignalType::ready});
        // The viewer joined before the other one, so its ready is the camera's first message, and
        // by now it has certainly arrived.
        const auto ready = camera.received.first();
        QCOMPARE(ready.roomId, QStringLiteral("246810"));
        QCOMPARE(ready.fromRole, std::optional<QString>(QStringLiteral("parent")));

        camera.send(PeerSignalType::torch, viewer.id()); // to one viewer
        camera.send(PeerSignalType::cryAlert); // to the whole room
        viewer.send(PeerSignalType::videoQuality, camera.id());

        // A viewer joining after the camera hears of it first (the relay hands a joiner who is here).
        QTRY_COMPARE(viewer.typesFrom(camera.id()),
                     (QList<PeerSignalType>{PeerSignalType::ready, PeerSignalType::torch, PeerSignalType::cryAlert}));
        // The same list as the viewer's without the torch, which was addressed to the viewer
        // alone. The alert was sent after the torch, so its arrival shows that the torch is not
        // merely late.
        QTRY_COMPARE(otherViewer.typesFrom(camera.id()), (QList<PeerSignalType>{PeerSignalType::ready, PeerSignalType::cryAlert}));
        QTRY_VERIFY(camera.typesFrom(viewer.id()).contains(PeerSignalType::videoQuality));
        // The alert was sent after all joins and nothing later is meant for this viewer, so it is
        // the last entry.
        const auto alert = viewer.received.last();
        QCOMPARE(alert.fromRole, std::optional<QString>(QStringLiteral("baby")));
        QVERIFY(alert.payload && (*alert.payload)["active"] == true);

        // Nobody hears itself, and the other viewer never saw the addressed messages.
        QVERIFY(camera.typesFrom(camera.id()).isEmpty());
        QVERIFY(viewer.typesFrom(viewer.id()).isEmpty());
        QVERIFY(!otherViewer.typesFrom(viewer.id()).contains(PeerSignalType::videoQuality));
    }

    void clientsInOneProcessStayInTheirRooms()
    {
        RelayProcess relay;
        Client cameraA(relay), viewerA(relay), cameraB(relay), viewerB(relay);
        // The joins of the two rooms alternate on one relay, and each camera later sends a type of
        // its own, so a message that strayed into the other room would be recognised.
        cameraA.join(DeviceRole::baby, QStringLiteral("111111"));
        cameraB.join(DeviceRole::baby, QStringLiteral("222222"));
        viewerA.join(DeviceRole::parent, QStringLiteral("111111"));
        viewerB.join(DeviceRole::parent, QStringLiteral("222222"));
        QVERIFY(viewerA.id() != viewerB.id());

        cameraA.send(PeerSignalType::cryAlert);
        cameraB.send(PeerSignalType::displayMode);
        QTRY_COMPARE(viewerA.typesFrom(cameraA.id()), (QList<PeerSignalType>{PeerSignalType::ready, PeerSignalType::cryAlert}));
        QTRY_COMPARE(viewerB.typesFrom(cameraB.id()), (QList<PeerSignalType>{PeerSignalType::ready, PeerSignalType::displayMode}));
        // Just the ready of its own viewer. A second entry would come from the other room or be an
        // echo of the camera's own alert.
        QTRY_COMPARE(cameraA.received.size(), 1);
        // Checks every message whoever sent it, which the lists filtered by sender above cannot
        // do.
        for (const auto& message : viewerA.received + cameraA.received)
            QCOMPARE(message.roomId, QStringLiteral("111111"));
        for (const auto& message : viewerB.received + cameraB.received)
            QCOMPARE(message.roomId, QStringLiteral("222222"));
    }

    void disconnectAndReconnect()
    {
        RelayProcess relay;
        Client camera(relay), viewer(relay);
        camera.join(DeviceRole::baby, QStringLiteral("135790"));
        viewer.join(DeviceRole::parent, QStringLiteral("135790"));
        QTRY_COMPARE(camera.typesFrom(viewer.id()), QList<PeerSignalType>{PeerSignalType::ready});

        runTask(viewer.signaling.disconnect());
        // Leaving is visible to the others: disconnect makes the relay pass a hangup on to the
        // camera.
        QTRY_COMPARE(camera.typesFrom(viewer.id()), (QList<PeerSignalType>{PeerSignalType::ready, PeerSignalType::hangup}));
        QVERIFY(!viewer.signaling.isConnected());

        // The same service joins again under the same peer id, so the camera's list for that id
        // simply goes on: ready, hangup, ready.
        viewer.join(DeviceRole::parent, QStringLiteral("135790"));
        QTRY_COMPARE(camera.typesFrom(viewer.id()),
                     (QList<PeerSignalType>{PeerSignalType::ready, PeerSignalType::hangup, PeerSignalType::ready}));
        camera.send(PeerSignalType::torch, viewer.id());
        // Each join hands the viewer the camera's ready.
        QTRY_COMPARE(viewer.typesFrom(camera.id()),
                     (QList<PeerSignalType>{PeerSignalType::ready, PeerSignalType::ready, PeerSignalType::torch}));
    }

    // The token travels in the query, where the relay decodes "+" as a space and "%xx" as a byte.
    void aTokenWithReservedCharactersWorksEndToEnd()
    {
        // Holds the characters with a meaning in a query: "+", "&", "=", a space, "%41", which
        // would decode to "A", and a final "%" with no digits after it.
        const QString token = QStringLiteral("a+b&c=d%41 e%");
        RelayProcess relay({QStringLiteral("--token"), token});
        // Builds the address through AppConfig, as its escaping of the token is what this test is
        // about.
        const auto endpointFor = [&](const QString& given) {
            AppConfig config = AppConfig::builtIn();
            config.relayUrl = relay.baseUrl();
            config.relayToken = given;
            return config.relayEndpoint();
        };
        Client camera(endpointFor(token)), viewer(endpointFor(token));
        camera.join(DeviceRole::baby, QStringLiteral("271828"));
        viewer.join(DeviceRole::parent, QStringLiteral("271828"));
        QTRY_COMPARE(camera.typesFrom(viewer.id()), QList<PeerSignalType>{PeerSignalType::ready});
        viewer.send(PeerSignalType::torch, camera.id());
        QTRY_COMPARE(camera.typesFrom(viewer.id()), (QList<PeerSignalType>{PeerSignalType::ready, PeerSignalType::torch}));

        // What a form decoder makes of the token sent as it is: the relay refuses it.
        SignalingService::Timings noPauses;
        // No waiting between the three attempts; the failures themselves are what counts here.
        noPauses.reconnectPauseStep = std::chrono::milliseconds(0);
        // The "+" has become a space and "%41" an "A", while the final "%" stays. The token is
        // escaped correctly this time, so the relay receives exactly this wrong value and answers
        // 403.
        SignalingService mangled(
            SignalingService::Options{[url = endpointFor(QStringLiteral("a b&c=dA e%"))] { return url; }, {}, noPauses, {}});
        // A refused token is retried like any other failure, so three messages are expected before
        // connect throws.
        for (int attempt = 1; attempt <= 3; ++attempt)
            QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Signaling connect attempt %1 failed: Signaling HTTP 403").arg(attempt)));
        QVERIFY_THROWS_EXCEPTION(SignalingError, runTask(mangled.connect()));
    }

    void httpsIsVerifiedAgainstTheConfiguredCa()
    {
        const ThrowawayCa ca;
        RelayProcess relay({QStringLiteral("--tls-cert"), ca.serverCertificate(), QStringLiteral("--tls-key"), ca.serverKey()});
        // Guards the rest of the test: over plain http the trusting clients would connect without
        // any certificate being checked.
        QVERIFY(relay.endpoint().scheme() == QLatin1String("https"));

        Client trusting(relay, ca.caFile()), other(relay, ca.caFile());
        trusting.join(DeviceRole::baby, QStringLiteral("314159"));
        other.join(DeviceRole::parent, QStringLiteral("314159"));
        QTRY_COMPARE(trusting.typesFrom(other.id()), QList<PeerSignalType>{PeerSignalType::ready});

        // Without the CA the relay's certificate is not trusted, and nothing overrides that.
        Client untrusting(relay);
        // The patterns stop after "failed: " because the rest is the TLS library's wording, which
        // differs between backends.
        for (int attempt = 1; attempt <= 3; ++attempt)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Signaling connect attempt %1 failed: ").arg(attempt)));
        QVERIFY_THROWS_EXCEPTION(SignalingError, runTask(untrusting.signaling.connect()));
        QVERIFY(!untrusting.signaling.isConnected());
    }
};

QTEST_GUILESS_MAIN(TestSignalingWithRelay)
#include "test_signaling_with_relay.moc"
