// Two engines with a negotiated data channel and media: messages both ways, the channel across
// an ICE restart rebuild, fingerprints of both sides, and media held with the channel still up.

#include "loopback_pair.h"

#include "media/rtc_data_channel.h"
#include "media/rtc_stats_report.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace nidora::media;
using namespace nidora::media::testing;

namespace {

// The value of the first "a=fingerprint:sha-256" line of a description.
QString fingerprintLine(const RtcPeerConnection& pc, bool local)
{
    const auto description = local ? pc.localDescription() : pc.remoteDescription();
    return description->sdp.section(QStringLiteral("a=fingerprint:sha-256 "), 1).section('\r', 0, 0).section('\n', 0, 0).trimmed();
}

struct Channel {
    std::shared_ptr<RtcDataChannel> channel;
    QStringList received;
};

} // namespace

class DataChannelTest : public QObject {
    Q_OBJECT
    // A silent peer is noticed soon, so a test can see that a hold is not taken for one.
    static constexpr int disconnectedAfterMs = 1000;
    std::unique_ptr<LoopbackPair> pair;
    std::shared_ptr<MediaStream> local;
    Channel station;
    Channel viewer;

    void createChannel(Side& side, Channel& end)
    {
        end = Channel{};
        end.channel = side.pc->createDataChannel(QStringLiteral("nidora-pairing"), 0);
        connect(end.channel.get(), &RtcDataChannel::message, this, [&end](QString text) { end.received << text; });
    }

    // Each end sends one message and both arrive: the channel carries both ways.
    void exchange(const QString& tag)
    {
        QTRY_VERIFY_WITH_TIMEOUT(station.channel->isOpen() && viewer.channel->isOpen(), 20000);
        station.channel->send(QStringLiteral("from the station ") + tag);
        viewer.channel->send(QStringLiteral("from the viewer ") + tag);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.received.contains(QStringLiteral("from the station ") + tag), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(station.received.contains(QStringLiteral("from the viewer ") + tag), 10000);
    }

private slots:
    void init()
    {
        MediaEngineOptions options = loopbackOptions();
        options.disconnectedAfterMs = disconnectedAfterMs;
        pair = std::make_unique<LoopbackPair>(options);
        QCoro::waitFor(pair->connectPeers());
        local = QCoro::waitFor(pair->stationEngine.getUserMedia(smallCameraAndMicrophone()));
        for (const auto& track : local->getTracks())
            pair->station.pc->addTrack(track, local);
        createChannel(pair->station, station);
        createChannel(pair->viewer, viewer);
    }

    void cleanup()
    {
        station = {};
        viewer = {};
        local.reset();
        pair.reset();
    }

    void messagesBothWaysAndFingerprintsOfBothSides()
    {
        QVERIFY(!pair->station.pc->localFingerprint() && !pair->station.pc->remoteFingerprint());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, pair->station.pc->createDataChannel(QStringLiteral("another"), 0));
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer));
        QVERIFY(pair->station.pc->localDescription()->sdp.contains(QStringLiteral("m=application")));
        exchange(QStringLiteral("1"));
        // Text beyond ASCII arrives as sent.
        station.channel->send(QStringLiteral("{\"name\":\"Kuchyňa\"}"));
        QTRY_VERIFY_WITH_TIMEOUT(viewer.received.contains(QStringLiteral("{\"name\":\"Kuchyňa\"}")), 10000);

        const auto stationOwn = pair->station.pc->localFingerprint();
        const auto viewerOwn = pair->viewer.pc->localFingerprint();
        // (Two engines of one process share its certificate until a rebuild, so the two may be equal.)
        QVERIFY(stationOwn && viewerOwn);
        QVERIFY(QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){31}[0-9A-F]{2}$")).match(*stationOwn).hasMatch());
        QCOMPARE(pair->viewer.pc->remoteFingerprint(), stationOwn);
        QCOMPARE(pair->station.pc->remoteFingerprint(), viewerOwn);
        QCOMPARE(*stationOwn, fingerprintLine(*pair->station.pc, true).toUpper());
    }

    void channelReopensOnTheRebuiltTransport()
    {
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer));
        exchange(QStringLiteral("before"));
        const auto stationBefore = pair->station.pc->localFingerprint();
        const auto viewerBefore = pair->viewer.pc->localFingerprint();
        QSignalSpy stationClosed(station.channel.get(), &RtcDataChannel::closed);
        QSignalSpy viewerClosed(viewer.channel.get(), &RtcDataChannel::closed);
        QSignalSpy stationOpened(station.channel.get(), &RtcDataChannel::opened);
        QSignalSpy viewerOpened(viewer.channel.get(), &RtcDataChannel::opened);
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer, /*iceRestart=*/true));
        QTRY_VERIFY_WITH_TIMEOUT(stationOpened.count() == 1 && viewerOpened.count() == 1, 20000);
        QCOMPARE(stationClosed.count(), 1);
        QCOMPARE(viewerClosed.count(), 1);
        exchange(QStringLiteral("after"));
        // A new transport, new certificates: the fingerprints a proof binds to change with it.
        QVERIFY(pair->station.pc->localFingerprint() != stationBefore);
        QVERIFY(pair->viewer.pc->localFingerprint() != viewerBefore);
        QCOMPARE(pair->viewer.pc->remoteFingerprint(), pair->station.pc->localFingerprint());
        QCOMPARE(pair->station.pc->remoteFingerprint(), pair->viewer.pc->localFingerprint());
    }

    void aClosedChannelStaysClosed()
    {
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer));
        exchange(QStringLiteral("open"));
        QSignalSpy viewerClosed(viewer.channel.get(), &RtcDataChannel::closed);
        QSignalSpy stationOpened(station.channel.get(), &RtcDataChannel::opened);
        station.channel->close();
        QVERIFY(!station.channel->isOpen());
        // The other end hears of it over the channel's own transport.
        QTRY_COMPARE_WITH_TIMEOUT(viewerClosed.count(), 1, 10000);
        QVERIFY(!viewer.channel->isOpen());
        station.channel->send(QStringLiteral("after closing"));
        // A rebuilt transport brings the media back but not the channel closed on purpose.
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer, /*iceRestart=*/true));
        const auto video = pair->viewer.remoteTrack("video");
        QVERIFY(video);
        const quint64 frames = video->frameCount();
        QTRY_VERIFY_WITH_TIMEOUT(video->frameCount() > frames + 15, 20000);
        QCOMPARE(stationOpened.count(), 0);
        QVERIFY(!station.channel->isOpen());
        QVERIFY(!viewer.received.contains(QStringLiteral("after closing")));
    }

    // Held once media flows: the picture stops, but neither side takes the silence for a lost
    // peer (RTCP goes on), and the picture comes back on release.
    void holdMidStreamKeepsTheConnectionUp()
    {
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer));
        QTRY_VERIFY_WITH_TIMEOUT(pair->viewer.remoteTrack("video") && pair->viewer.remoteTrack("video")->frameCount() > 5, 20000);
        const auto video = pair->viewer.remoteTrack("video");
        const auto camera = local->getVideoTracks().first();
        pair->station.pc->setMediaHeld(true);
        pair->station.states.clear();
        pair->viewer.states.clear();
        // Frames on their way when the hold came may still land; after that, none.
        quint64 captured = camera->frameCount();
        QTRY_VERIFY_WITH_TIMEOUT(camera->frameCount() >= captured + 15, 20000);
        const quint64 shown = video->frameCount();
        captured = camera->frameCount();
        // Well past the time a silent peer is taken for lost.
        QTRY_VERIFY_WITH_TIMEOUT(camera->frameCount() >= captured + 15 * disconnectedAfterMs / 1000 * 2, 30000);
        QCOMPARE(video->frameCount(), shown);
        QVERIFY(!pair->viewer.states.contains(QStringLiteral("disconnected")));
        QVERIFY(!pair->station.states.contains(QStringLiteral("disconnected")));
        pair->station.pc->setMediaHeld(false);
        QTRY_VERIFY_WITH_TIMEOUT(video->frameCount() > shown + 5, 20000);
    }

    void heldMediaWaitsForTheRelease_data()
    {
        QTest::addColumn<bool>("holdSender");
        QTest::newRow("held by the sending side") << true;
        QTest::newRow("held by the receiving side") << false;
    }

    void heldMediaWaitsForTheRelease()
    {
        QFETCH(bool, holdSender);
        RtcPeerConnection& holder = holdSender ? *pair->station.pc : *pair->viewer.pc;
        holder.setMediaHeld(true);
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer));
        exchange(QStringLiteral("while held"));
        // The camera goes on meanwhile: a couple of seconds of its frames would have arrived.
        const auto camera = local->getVideoTracks().first();
        const quint64 captured = camera->frameCount();
        QTRY_VERIFY_WITH_TIMEOUT(camera->frameCount() >= captured + 30, 20000);
        exchange(QStringLiteral("still held"));
        const auto video = pair->viewer.remoteTrack("video");
        QVERIFY(!video || video->frameCount() == 0);
        QCOMPARE(packetsReceived(*pair->viewer.pc), 0);
        QCOMPARE(packetsReceived(*pair->station.pc), 0);
        QVERIFY(pair->viewer.isUp() && pair->station.isUp());

        holder.setMediaHeld(false);
        QTRY_VERIFY_WITH_TIMEOUT(pair->viewer.remoteTrack("video") && pair->viewer.remoteTrack("video")->frameCount() > 5, 20000);
    }
};

QTEST_MAIN(DataChannelTest)
#include "data_channel_test.moc"
