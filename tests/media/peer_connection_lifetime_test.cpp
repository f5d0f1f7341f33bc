// A closed peer connection gives back what its webrtcbin held: its ICE thread, sockets and event
// descriptors. A station opens one per viewer for weeks.

#include "loopback_pair.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QGuiApplication>
#include <QtTest>

using namespace nidora::media;
using namespace nidora::media::testing;

namespace {

// Opens and closes whole calls between two engines and requires the process's thread and
// descriptor counts to come back to where they stood after the first call. The engines and the one
// capture live through all rounds, so they weigh equally on both sides of the comparison and
// growth points to what the connections held.
struct Resources {
    qsizetype threads = 0;
    qsizetype descriptors = 0;

    bool within(const Resources& start) const { return threads <= start.threads && descriptors <= start.descriptors; }
    QString text() const { return QStringLiteral("%1 threads, %2 descriptors").arg(threads).arg(descriptors); }
};

Resources ownResources()
{
    // Sockets, pipes and event descriptors show up in fd as links without a real file behind them;
    // QDir lists such entries only with the System flag.
    const auto entries = [](const char* folder) {
        return QDir(QLatin1String("/proc/self/") + QLatin1String(folder))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
            .size();
    };
    return {entries("task"), entries("fd")};
}

QVariantMap smallCapture()
{
    return {{"audio", QVariantMap{{"echoCancellation", true}}},
            {"video", QVariantMap{{"width", QVariantMap{{"ideal", 320}}},
                                  {"height", QVariantMap{{"ideal", 240}}},
                                  {"frameRate", QVariantMap{{"ideal", 15}, {"max", 15}}}}}};
}

} // namespace

class PeerConnectionLifetimeTest : public QObject {
    Q_OBJECT

private slots:
    void closedConnectionsGiveBackThreadsAndDescriptors()
    {
        LoopbackPair pair;
        const auto capture = QCoro::waitFor(pair.stationEngine.getUserMedia(smallCapture()));
        // A failed QTRY_VERIFY in here leaves only the lambda, so the caller has to ask
        // currentTestFailed() after each session.
        const auto session = [&pair, &capture] {
            QCoro::waitFor(pair.connectPeers());
            for (const auto& t : capture->getTracks())
                pair.station.pc->addTrack(t, capture);
            QCoro::waitFor(pair.negotiate(pair.station, pair.viewer));
            QTRY_VERIFY_WITH_TIMEOUT(pair.viewer.isUp() && pair.station.isUp(), 15000);
            QTRY_VERIFY_WITH_TIMEOUT(pair.viewer.remoteTrack("video") && pair.viewer.remoteTrack("video")->frameCount() > 2, 15000);
            QCoro::waitFor(pair.viewer.pc->close());
            QCoro::waitFor(pair.station.pc->close());
            // A fresh Side also forgets old states and tracks; otherwise the next round's waits
            // could be met by the previous call's video track.
            pair.viewer = {};
            pair.station = {};
        };
        // The first session lets the thread pools grow to what one needs.
        session();
        if (QTest::currentTestFailed())
            return;
        // A baseline taken while encoders still run would be too high and could hide a leak.
        QTRY_VERIFY_WITH_TIMEOUT(pair.stationEngine.videoEncoderCount() == 0, 10000);
        const Resources start = ownResources();
        for (int round = 0; round < 4; ++round) {
            session();
            if (QTest::currentTestFailed())
                return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(ownResources().within(start),
                                  qPrintable(ownResources().text() + " now, " + start.text() + " before"), 15000);
    }
};

QTEST_MAIN(PeerConnectionLifetimeTest)
#include "peer_connection_lifetime_test.moc"
