// Two media engines that may use relayed candidates only, with the app's TURN settings, connect
// through a local coturn and the session reads the path as "relay".

#include "coturn_server.h"
#include "live_device.h"
#include "loopback_pair.h"

#include "services/webrtc/ice_config.h"

#include <media/rtc_stats_report.h>

#include <QGuiApplication>
#include <QtTest>

using namespace nidora;
using namespace nidora::media;
using namespace nidora::media::testing;

namespace {

// Constraints in the getUserMedia form: "ideal" is a wish and "max" a limit. A 320x240 picture at
// 15 frames a second keeps the encoding load of two engines in one process low.
QVariantMap captureSmall()
{
    return {{"audio", QVariantMap{{"echoCancellation", true}}},
            {"video", QVariantMap{{"width", QVariantMap{{"ideal", 320}}},
                                  {"height", QVariantMap{{"ideal", 240}}},
                                  {"frameRate", QVariantMap{{"ideal", 15}, {"max", 15}}}}}};
}

// The app's peer-connection configuration for a TURN host on this machine, moved to the test
// server's port and limited to relayed candidates.
QVariantMap relayOnlyConfiguration(const AppConfig& config, quint16 port)
{
    TempPreferences prefs;
    // The settings read the configuration through a callback that returns a reference, so config
    // has to outlive them; here both are used only within this call.
    SettingsService settings(prefs.source(), [&config]() -> const AppConfig& { return config; });
    QVariantMap configuration = IceConfig::configuration(settings);
    QVariantList servers;
    // toList(), toMap() and toStringList() hand out copies. Each edited level must therefore be
    // written back: the URLs into the server, the server into the new list, the list into the
    // configuration.
    for (const QVariant& entry : configuration.value("iceServers").toList()) {
        QVariantMap server = entry.toMap();
        QStringList urls = server.value("urls").toStringList();
        // With port 40000, ":3478" in a URL becomes ":40000". A URL without that port stays as it
        // is.
        for (QString& url : urls)
            url.replace(QStringLiteral(":3478"), QStringLiteral(":%1").arg(port));
        server["urls"] = urls;
        servers << server;
    }
    configuration["iceServers"] = servers;
    // Both peers run on one machine and would otherwise connect directly through host candidates,
    // and the test would pass without using the TURN server.
    configuration["iceTransportPolicy"] = QStringLiteral("relay");
    return configuration;
}

} // namespace

class TurnRelayTest : public QObject
{
    Q_OBJECT
private slots:
    void connectsThroughTheTurnServerOnly()
    {
        AppConfig config = AppConfig::builtIn();
        config.turnHost = QStringLiteral("127.0.0.1");
        // The server gets the same user and credential as the configuration the peers use, and its
        // port is known only once it exists.
        CoturnServer turn(config.turnUser, config.turnCredential);

        const QVariantMap configuration = relayOnlyConfiguration(config, turn.port());
        LoopbackPair pair(loopbackMediaOptions());
        QCoro::waitFor(pair.connectPeers(configuration));
        QStringList candidates;
        // Gathering begins when a local description is set, so both sides are hooked up before
        // negotiate(), or early candidates would be missed.
        for (auto* side : {&pair.station, &pair.viewer})
            connect(side->pc.get(), &RtcPeerConnection::iceCandidate, this,
                    [&candidates](RtcIceCandidate c) { candidates << c.candidate; });
        const QVariantMap capture = captureSmall();
        const auto local = QCoro::waitFor(pair.stationEngine.getUserMedia(capture));
        // The tracks must be in the connection before the offer is made, otherwise the offer would
        // describe no audio or video.
        for (const auto& track : local->getTracks())
            pair.station.pc->addTrack(track, local);
        QCoro::waitFor(pair.negotiate(pair.station, pair.viewer));
        // On a timeout the server's log is printed, since it tells whether the allocation or the
        // connection failed.
        QTRY_VERIFY2_WITH_TIMEOUT(pair.station.isUp() && pair.viewer.isUp(), qPrintable(turn.log()), 20000);

        // Without this check an empty list would pass the loop below without testing anything.
        QVERIFY(!candidates.isEmpty());
        for (const QString& c : candidates)
            QVERIFY2(c.contains(QLatin1String(" typ relay")), qPrintable(c));
        // A connection that is up does not yet prove media: the video track also has to arrive at
        // the viewer.
        QTRY_VERIFY_WITH_TIMEOUT(pair.viewer.remoteTrack("video"), 10000);

        // Each side is asked for its own statistics, so both must have settled on a relayed path.
        for (auto* side : {&pair.station, &pair.viewer}) {
            const auto reports = QCoro::waitFor(side->pc->getStats());
            QCOMPARE(WebRtcController::connectionPathLabel(reports, QString()), QStringLiteral("relay"));
        }
        // The server saw both devices authenticate and allocate.
        QTRY_VERIFY_WITH_TIMEOUT(turn.log().count(QLatin1String("ALLOCATE processed, success")) >= 2, 5000);
        QVERIFY2(!turn.log().contains(config.turnCredential), "the credential in the TURN server's log");
    }

    void aWrongCredentialGetsNoRelayedCandidate()
    {
        AppConfig config = AppConfig::builtIn();
        config.turnHost = QStringLiteral("127.0.0.1");
        // Only the server's credential differs. The peers still use the app's, so the refusal
        // comes from the server.
        CoturnServer turn(config.turnUser, QStringLiteral("not-the-app-credential"));

        const QVariantMap configuration = relayOnlyConfiguration(config, turn.port());
        LoopbackPair pair(loopbackMediaOptions());
        QCoro::waitFor(pair.connectPeers(configuration));
        QStringList candidates;
        connect(pair.station.pc.get(), &RtcPeerConnection::iceCandidate, this,
                [&candidates](RtcIceCandidate c) { candidates << c.candidate; });
        const QVariantMap capture = captureSmall();
        const auto local = QCoro::waitFor(pair.stationEngine.getUserMedia(capture));
        for (const auto& track : local->getTracks())
            pair.station.pc->addTrack(track, local);
        QCoro::waitFor(pair.negotiate(pair.station, pair.viewer));
        // The server refuses the allocation; with relayed candidates only, nothing is offered.
        QTRY_VERIFY_WITH_TIMEOUT(turn.log().contains(QLatin1String("credentials are incorrect")), 10000);
        // Checked after the refusal shows in the log. Any earlier, the list could be empty merely
        // because gathering had not got that far.
        QVERIFY2(candidates.isEmpty(), qPrintable(candidates.join('\n')));
        QVERIFY(!pair.station.isUp());
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    TurnRelayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_turn_relay.moc"
