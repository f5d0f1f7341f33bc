// ICE states as a browser reports them when the peer goes silent and comes back, and recovery by
// an ICE restart that rebuilds both sides.

#include "loopback_pair.h"

#include <QGuiApplication>
#include <QtTest>

using namespace nidora::media;
using namespace nidora::media::testing;

namespace {

MediaEngineOptions fastLiveness()
{
    MediaEngineOptions options = loopbackOptions();
    options.disconnectedAfterMs = 1500;
    options.failedAfterMs = 6000;
    return options;
}

} // namespace

class ConnectionRecoveryTest : public QObject {
    Q_OBJECT
    std::unique_ptr<LoopbackPair> pair;

    // A receiver report of the viewer's has reached the station.
    static bool heardBack(RtcPeerConnection& pc)
    {
        for (const auto& report : QCoro::waitFor(pc.getStats()))
            if (report.type == "remote-inbound-rtp")
                return true;
        return false;
    }
    std::shared_ptr<MediaStream> local;

private slots:
    void init()
    {
        pair = std::make_unique<LoopbackPair>(fastLiveness());
        QCoro::waitFor(pair->connectPeers());
        local = QCoro::waitFor(pair->stationEngine.getUserMedia(
            {{"audio", true}, {"video", QVariantMap{{"width", 320}, {"height", 240}, {"frameRate", 15}}}}));
        for (const auto& t : local->getTracks())
            pair->station.pc->addTrack(t, local);
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer));
        QTRY_VERIFY_WITH_TIMEOUT(pair->station.isUp() && pair->viewer.isUp(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(pair->viewer.remoteTrack("video"), 10000);
    }

    void cleanup()
    {
        pair.reset();
        local.reset();
    }

    void receiveOnlyViewerKeepsTheStationConnected()
    {
        // The viewer sends no media here, only RTCP: that must count as alive.
        pair->station.states.clear();
        QTest::qWait(5000);
        QVERIFY2(!pair->station.states.contains("disconnected"), qPrintable(pair->station.states.join(',')));
        const QString now = pair->station.pc->iceConnectionState();
        QVERIFY2(now == "connected" || now == "completed", qPrintable(now));
    }

    void silentPeerTurnsDisconnectedThenConnectedAgain()
    {
        // The station judges silence by the shorter limit only once something of the viewer's
        // has arrived; this viewer sends receiver reports alone, the first seconds after the start.
        QTRY_VERIFY_WITH_TIMEOUT(heardBack(*pair->station.pc), 40000);
        pair->station.states.clear();
        pair->viewer.states.clear();
        pair->viewer.pc->setNetworkBlockedForTesting(true);
        // Both sides at once, from their histories: waiting for one and then the other let a slow
        // machine carry the second past "disconnected" into "failed" before it was looked at.
        QTRY_VERIFY2_WITH_TIMEOUT(
            pair->viewer.states.contains("disconnected") && pair->station.states.contains("disconnected"),
            qPrintable(pair->viewer.states.join(',') + " / " + pair->station.states.join(',')), 8000);
        QVERIFY2(!pair->viewer.states.contains("failed") && !pair->station.states.contains("failed"),
                 qPrintable(pair->viewer.states.join(',') + " / " + pair->station.states.join(',')));
        pair->viewer.pc->setNetworkBlockedForTesting(false);
        QTRY_VERIFY_WITH_TIMEOUT(pair->viewer.isUp() && pair->station.isUp(), 8000);
        QVERIFY(!pair->viewer.states.contains("failed"));
        // Media flows again, not just the state.
        auto video = pair->viewer.remoteTrack("video");
        const quint64 frames = video->frameCount();
        QTRY_VERIFY_WITH_TIMEOUT(video->frameCount() > frames + 5, 8000);
    }

    void longSilenceFails()
    {
        pair->viewer.pc->setNetworkBlockedForTesting(true);
        QTRY_COMPARE_WITH_TIMEOUT(pair->viewer.state(), QString("failed"), 15000);
        const int disconnected = pair->viewer.states.lastIndexOf("disconnected");
        QVERIFY(disconnected >= 0 && disconnected < pair->viewer.states.lastIndexOf("failed"));
    }

    // Both rebuilt sides bring new ICE credentials and a new DTLS certificate, so a peer that
    // keeps its DTLS session across an ICE restart (a browser) sees that it must not.
    void iceRestartRebuildsBothSidesAndMediaRecovers()
    {
        const auto attribute = [](const Side& peer, const char* name) {
            return peer.pc->localDescription()->sdp.section(name, 1).section('\n', 0, 0).trimmed();
        };
        const QString oldUfrag = attribute(pair->station, "a=ice-ufrag:");
        const QString stationFingerprint = attribute(pair->station, "a=fingerprint:");
        const QString viewerFingerprint = attribute(pair->viewer, "a=fingerprint:");
        QVERIFY(!stationFingerprint.isEmpty() && !viewerFingerprint.isEmpty());
        // Both of the station's tracks have arrived (audio may follow the picture on a busy machine).
        QTRY_VERIFY_WITH_TIMEOUT(pair->viewer.remoteTrack("video") && pair->viewer.remoteTrack("audio"), 15000);
        auto video = pair->viewer.remoteTrack("video");
        const int tracksBefore = pair->viewer.remoteTracks.size();
        // The path is cut for good on the old transport; the restart brings a new one.
        pair->viewer.pc->setNetworkBlockedForTesting(true);
        QTRY_COMPARE_WITH_TIMEOUT(pair->viewer.state(), QString("disconnected"), 8000);
        pair->viewer.pc->setNetworkBlockedForTesting(false);
        pair->station.states.clear();
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer, /*iceRestart=*/true));
        QVERIFY(attribute(pair->station, "a=ice-ufrag:") != oldUfrag);
        const QString newStationFingerprint = attribute(pair->station, "a=fingerprint:");
        const QString newViewerFingerprint = attribute(pair->viewer, "a=fingerprint:");
        QVERIFY(!newStationFingerprint.isEmpty() && newStationFingerprint != stationFingerprint);
        QVERIFY(!newViewerFingerprint.isEmpty() && newViewerFingerprint != viewerFingerprint);
        QVERIFY(newStationFingerprint != newViewerFingerprint);
        QTRY_VERIFY_WITH_TIMEOUT(pair->station.isUp() && pair->viewer.isUp(), 15000);
        QVERIFY(pair->station.states.contains("checking"));
        const quint64 frames = video->frameCount();
        QTRY_VERIFY_WITH_TIMEOUT(video->frameCount() > frames + 5, 10000);
        // The application keeps its tracks: no second track event for the same m-lines.
        QCOMPARE(pair->viewer.remoteTracks.size(), tracksBefore);
        // An ordinary re-offer afterwards still works.
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer));
        QTRY_VERIFY_WITH_TIMEOUT(video->frameCount() > frames + 15, 10000);
    }
};

QTEST_MAIN(ConnectionRecoveryTest)
#include "connection_recovery_test.moc"
