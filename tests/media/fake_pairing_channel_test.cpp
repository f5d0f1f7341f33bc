// The fake engine's data channels, fingerprints and media hold, which tests of the pairing
// rules above the engine rely on.

#include "media/fake_media_engine.h"
#include "media/media_stream.h"
#include "media/media_stream_track.h"
#include "media/rtc_data_channel.h"
#include "media/rtc_peer_connection.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QtTest>

using namespace nidora::media;

namespace {

struct FakeSide {
    std::shared_ptr<RtcPeerConnection> pc;
    std::shared_ptr<RtcDataChannel> channel;
    QStringList received;
    std::shared_ptr<MediaStreamTrack> video;
};

MediaEngineOptions quickToNoticeACut()
{
    MediaEngineOptions options;
    options.disconnectedAfterMs = 300;
    return options;
}

QVariantMap restartConstraints()
{
    return {{"mandatory", QVariantMap{{"IceRestart", true}}}};
}

QCoro::Task<void> negotiate(FakeSide& offerer, FakeSide& answerer, QVariantMap constraints = {})
{
    const auto offer = co_await offerer.pc->createOffer(constraints);
    co_await offerer.pc->setLocalDescription(offer);
    co_await answerer.pc->setRemoteDescription(offer);
    const auto answer = co_await answerer.pc->createAnswer();
    co_await answerer.pc->setLocalDescription(answer);
    co_await offerer.pc->setRemoteDescription(answer);
}

} // namespace

class FakePairingChannelTest : public QObject {
    Q_OBJECT

    FakeMediaEngine stationEngine{quickToNoticeACut()};
    FakeMediaEngine viewerEngine{quickToNoticeACut()};
    FakeSide station;
    FakeSide viewer;

    void open(FakeSide& side, FakeMediaEngine& engine)
    {
        side = FakeSide{};
        side.pc = engine.openPeerConnection({});
        side.channel = side.pc->createDataChannel(QStringLiteral("nidora-pairing"), 0);
        connect(side.channel.get(), &RtcDataChannel::message, this, [&side](QString text) { side.received << text; });
    }

private slots:
    void init()
    {
        open(station, stationEngine);
        open(viewer, viewerEngine);
        const QVariantMap constraints{{"video", true}};
        const auto stream = QCoro::waitFor(stationEngine.getUserMedia(constraints));
        station.video = stream->getVideoTracks().first();
        station.pc->addTrack(station.video, stream);
        connect(viewer.pc.get(), &RtcPeerConnection::track, this,
                [this](std::shared_ptr<MediaStreamTrack> track) { viewer.video = track; });
    }

    void messagesGoBothWaysInOrder()
    {
        viewer.channel->send(QStringLiteral("too early"));
        QCoro::waitFor(negotiate(station, viewer));
        QTRY_VERIFY(station.channel->isOpen() && viewer.channel->isOpen());
        station.channel->send(QStringLiteral("one"));
        station.channel->send(QStringLiteral("two"));
        viewer.channel->send(QStringLiteral("back"));
        QTRY_COMPARE(viewer.received, (QStringList{"one", "two"}));
        QTRY_COMPARE(station.received, QStringList{"back"});
    }

    // What a side sends as soon as its end opens reaches the other side, whichever opens first.
    void messageSentOnOpeningArrives()
    {
        for (FakeSide* side : {&station, &viewer}) {
            connect(side->channel.get(), &RtcDataChannel::opened, this,
                    [side] { side->channel->send(QStringLiteral("proof")); });
        }
        QCoro::waitFor(negotiate(station, viewer));
        QTRY_COMPARE(viewer.received, QStringList{"proof"});
        QTRY_COMPARE(station.received, QStringList{"proof"});
    }

    void messagesWaitOutACutNetwork()
    {
        QCoro::waitFor(negotiate(station, viewer));
        QTRY_VERIFY(station.channel->isOpen() && viewer.channel->isOpen());
        viewer.pc->setNetworkBlockedForTesting(true);
        station.channel->send(QStringLiteral("during the cut"));
        // The cut is noticed meanwhile; the message is still on its way.
        QTRY_COMPARE(station.pc->iceConnectionState(), QStringLiteral("disconnected"));
        QVERIFY(viewer.received.isEmpty());
        viewer.pc->setNetworkBlockedForTesting(false);
        QTRY_COMPARE(viewer.received, QStringList{"during the cut"});
    }

    void channelOfAnotherIdStaysShut()
    {
        auto other = station.pc->createDataChannel(QStringLiteral("other"), 1);
        QCoro::waitFor(negotiate(station, viewer));
        QTRY_VERIFY(station.channel->isOpen());
        QVERIFY(!other->isOpen());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, station.pc->createDataChannel(QStringLiteral("again"), 0));
    }

    void fingerprintsCrossOverAndRestartBringsNewOnes()
    {
        QVERIFY(!station.pc->localFingerprint());
        QCoro::waitFor(negotiate(station, viewer));
        const auto stationOwn = station.pc->localFingerprint();
        QVERIFY(stationOwn);
        QCOMPARE(stationOwn->size(), 95); // 32 bytes as "AB:" groups
        QCOMPARE(viewer.pc->remoteFingerprint(), stationOwn);
        QCOMPARE(station.pc->remoteFingerprint(), viewer.pc->localFingerprint());
        QVERIFY(station.pc->localFingerprint() != viewer.pc->localFingerprint());

        QTRY_VERIFY(viewer.channel->isOpen());
        QSignalSpy closed(viewer.channel.get(), &RtcDataChannel::closed);
        QSignalSpy opened(viewer.channel.get(), &RtcDataChannel::opened);
        const QString viewerOwn = *viewer.pc->localFingerprint();
        QCoro::waitFor(negotiate(station, viewer, restartConstraints()));
        QCOMPARE(closed.size(), 1);
        QTRY_COMPARE(opened.size(), 1);
        QVERIFY(station.pc->localFingerprint() != stationOwn);
        QVERIFY(viewer.pc->localFingerprint() != viewerOwn);
        QCOMPARE(viewer.pc->remoteFingerprint(), station.pc->localFingerprint());
        station.channel->send(QStringLiteral("after restart"));
        QTRY_COMPARE(viewer.received, QStringList{"after restart"});
    }

    void rewrittenFingerprintIsWhatTheOtherSideReads()
    {
        const auto offer = QCoro::waitFor(station.pc->createOffer());
        QCoro::waitFor(station.pc->setLocalDescription(offer));
        RtcSessionDescription forged = offer;
        forged.sdp.replace(QRegularExpression(QStringLiteral("a=fingerprint:sha-256 \\S+")),
                           QStringLiteral("a=fingerprint:sha-256 00:11"));
        QCoro::waitFor(viewer.pc->setRemoteDescription(forged));
        QCOMPARE(viewer.pc->remoteFingerprint(), QStringLiteral("00:11"));
    }

    void heldMediaDeliversNoFramesUntilReleased()
    {
        station.pc->setMediaHeld(true);
        QCoro::waitFor(negotiate(station, viewer));
        QTRY_VERIFY(viewer.video && viewer.channel->isOpen() && viewer.pc->iceConnectionState() == "completed");
        // The station's camera goes on producing frames meanwhile; none reaches the viewer.
        const quint64 captured = station.video->frameCount();
        QTRY_VERIFY(station.video->frameCount() >= captured + 5);
        QCOMPARE(viewer.video->frameCount(), 0u);
        station.pc->setMediaHeld(false);
        QTRY_VERIFY(viewer.video->frameCount() > 0);
    }

    void closeEndsBothEnds()
    {
        QCoro::waitFor(negotiate(station, viewer));
        QTRY_VERIFY(viewer.channel->isOpen());
        QSignalSpy viewerClosed(viewer.channel.get(), &RtcDataChannel::closed);
        station.channel->close();
        QCOMPARE(viewerClosed.size(), 1);
        QVERIFY(!station.channel->isOpen());
        QCoro::waitFor(station.pc->close());
        QVERIFY(!viewer.channel->isOpen());
    }
};

QTEST_GUILESS_MAIN(FakePairingChannelTest)
#include "fake_pairing_channel_test.moc"
