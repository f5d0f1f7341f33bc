// Sender encodings act on the running encoder without renegotiation, and viewers that end up
// with the same parameters share one encoder.

#include "loopback_pair.h"

#include <QGuiApplication>
#include <QtTest>

using namespace nidora::media;
using namespace nidora::media::testing;

namespace {

// The station's report on one sender's video.
QVariantMap outboundVideo(RtcPeerConnection& pc, const std::shared_ptr<RtcRtpSender>& sender)
{
    // The track id leads to the report: an outbound report names its source as "media-source-"
    // plus that id, which tells this sender's video apart from other outbound streams.
    const QString trackId = sender->track()->id();
    for (const auto& r : QCoro::waitFor(pc.getStats()))
        if (r.type == "outbound-rtp" && r.values.value("mediaSourceId") == "media-source-" + trackId)
            return r.values;
    // With no report yet the map is empty and its values convert to 0, so callers that poll simply
    // keep waiting.
    return {};
}

// Bitrate is in bits per second, and scale divides each side: 2.0 turns 640x360 into 320x180. The
// remaining fields are the same for every call, so equal arguments give equal parameters, which is
// what encoder sharing depends on.
RtcRtpEncodingParameters encoding(std::optional<int> bitrate, std::optional<double> fps, double scale)
{
    RtcRtpEncodingParameters e;
    e.maxBitrate = bitrate;
    e.maxFramerate = fps;
    e.scaleResolutionDownBy = scale;
    e.numTemporalLayers = 1;
    e.priority = e.networkPriority = QStringLiteral("high");
    return e;
}

} // namespace

// Two separate pairs send one captured stream. The slots run in order and inherit the encodings
// set by the slot before, so moving one can change the encoder counts and sizes the next starts
// from.
class SenderParametersTest : public QObject {
    Q_OBJECT
    std::unique_ptr<LoopbackPair> first, second;
    // Captured once and added to both connections. Being declared after the pairs, it is released
    // before their engines are destroyed.
    std::shared_ptr<MediaStream> local;
    std::shared_ptr<RtcRtpSender> firstVideo, secondVideo;

    // Adds both tracks before negotiating so that the offer carries them, and returns the video
    // sender, the one whose encodings the tests change.
    std::shared_ptr<RtcRtpSender> connect(LoopbackPair& pair)
    {
        QCoro::waitFor(pair.connectPeers());
        std::shared_ptr<RtcRtpSender> video;
        for (const auto& t : local->getTracks()) {
            auto sender = pair.station.pc->addTrack(t, local);
            if (t->kind() == "video")
                video = sender;
        }
        QCoro::waitFor(pair.negotiate(pair.station, pair.viewer));
        return video;
    }

    // Starts from the sender's current parameters and replaces only the encodings, leaving the
    // rest as read. Use it for valid changes only: a refused one throws, and waitFor would not
    // return.
    void apply(const std::shared_ptr<RtcRtpSender>& sender, const RtcRtpEncodingParameters& e)
    {
        RtcRtpParameters p = sender->getParameters();
        p.encodings = {e};
        QCoro::waitFor(sender->setParameters(p));
    }

private slots:
    void initTestCase()
    {
        first = std::make_unique<LoopbackPair>();
        second = std::make_unique<LoopbackPair>();
        const QVariantMap video{{"width", 640}, {"height", 360}, {"frameRate", QVariantMap{{"ideal", 20}, {"max", 20}}}};
        // The first pair's engine does the capturing for both pairs, which is why encoder counts
        // are read from that engine alone.
        local = QCoro::waitFor(first->stationEngine.getUserMedia({{"audio", true}, {"video", video}}));
        firstVideo = connect(*first);
        secondVideo = connect(*second);
        QTRY_VERIFY_WITH_TIMEOUT(first->viewer.isUp() && second->viewer.isUp(), 15000);
        // The slots below use the remote tracks without a null check, so both must have arrived
        // here.
        QTRY_VERIFY_WITH_TIMEOUT(first->viewer.remoteTrack("video") && second->viewer.remoteTrack("video"), 30000);
    }

    // Relies on running before any encoding has been applied.
    void freshSenderHasOneDefaultEncoding()
    {
        const auto p = firstVideo->getParameters();
        QCOMPARE(p.encodings.size(), 1);
        QVERIFY(p.encodings.first().active);
        // The optional is empty, meaning that no cap is set, as opposed to a cap of 0.
        QVERIFY(!p.encodings.first().maxBitrate);
    }

    void equalParametersShareOneEncoder()
    {
        // Neither sender has been changed yet, so both already share one encoder.
        QCOMPARE(first->stationEngine.videoEncoderCount(), 1);
        // Between these two calls the senders differ, so a second encoder can exist for a while;
        // the count is therefore polled and not compared at once.
        apply(firstVideo, encoding(900000, 20, 1.0));
        apply(secondVideo, encoding(900000, 20, 1.0));
        // The old encoder goes once the second sender has switched over at a key frame.
        QTRY_COMPARE_WITH_TIMEOUT(first->stationEngine.videoEncoderCount(), 1, 20000);
        apply(secondVideo, encoding(350000, 15, 2.0));
        QTRY_COMPARE_WITH_TIMEOUT(first->stationEngine.videoEncoderCount(), 2, 20000);
        // The second viewer moved to its own encoder; the first one's picture is untouched.
        auto firstTrack = first->viewer.remoteTrack("video");
        auto secondTrack = second->viewer.remoteTrack("video");
        // 640x360 divided by 2.0. Waiting for the size at the viewer proves that the new encoder's
        // pictures arrive, not merely that it was created.
        QTRY_COMPARE_WITH_TIMEOUT(secondTrack->currentFrame().size(), QSize(320, 180), 20000);
        QCOMPARE(firstTrack->currentFrame().size(), QSize(640, 360));
        // Going back to the first sender's values must bring the two together again on one
        // encoder.
        apply(secondVideo, encoding(900000, 20, 1.0));
        QTRY_COMPARE_WITH_TIMEOUT(secondTrack->currentFrame().size(), QSize(640, 360), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(first->stationEngine.videoEncoderCount(), 1, 20000);
    }

    void scaleChangesLiveWithoutRenegotiation()
    {
        // Kept to compare at the end: an unchanged local description shows that the size changes
        // needed no new offer.
        const auto offerBefore = first->station.pc->localDescription()->sdp;
        auto track = first->viewer.remoteTrack("video");
        const quint64 before = track->frameCount();
        // Alone on its encoder: retuned in place.
        apply(secondVideo, encoding(350000, 15, 2.0));
        // The second sender holds scale 2.0 while this one goes to 4.0, so they do not share.
        // 640x360 divided by 4 is the 160x90 awaited next.
        apply(firstVideo, encoding(350000, 15, 4.0));
        QTRY_COMPARE_WITH_TIMEOUT(track->currentFrame().size(), QSize(160, 90), 20000);
        apply(firstVideo, encoding(2200000, 20, 1.0));
        QTRY_COMPARE_WITH_TIMEOUT(track->currentFrame().size(), QSize(640, 360), 20000);
        QVERIFY(track->frameCount() > before);
        QCOMPARE(first->station.pc->localDescription()->sdp, offerBefore);
        // The senders end with different values, 2200000 at full size against 350000 at half size,
        // so two encoders must remain.
        QTRY_COMPARE_WITH_TIMEOUT(first->stationEngine.videoEncoderCount(), 2, 20000);
    }

    void frameRateAndBitrateCapsHold()
    {
        auto track = first->viewer.remoteTrack("video");
        apply(firstVideo, encoding(48000, 4, 1.0));
        // Fetches new statistics on every call, so the polls below see progress.
        const auto report = [this] { return outboundVideo(*first->station.pc, firstVideo); };
        const auto capped = [](const QVariantMap& r) {
            // A missing value reads as 0, and the lower bound of 1 rejects it, so neither an
            // absent report nor a stopped stream passes as capped.
            const int fps = r.value("framesPerSecond").toInt();
            return fps >= 1 && fps <= 4;
        };
        // The running encoder targets the cap, and the frames sent keep to the rate cap over their
        // own timestamps (a loaded machine sends late frames, never more of them).
        QTRY_COMPARE_WITH_TIMEOUT(report().value("targetBitrate").toInt(), 48000, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(capped(report()), 30000);
        // What a frame costs, from the sender's own counts over a dozen frames: 48 kbit/s at 4 fps
        // is 1500 bytes; allow key frames and a late frame or two.
        const QVariantMap before = report();
        const qulonglong framesBefore = before.value("framesSent").toULongLong();
        // Twelve frames at 4 per second take about three seconds. Waiting for them also guarantees
        // that the division below is by at least 12.
        QTRY_VERIFY_WITH_TIMEOUT(report().value("framesSent").toULongLong() >= framesBefore + 12, 20000);
        const QVariantMap after = report();
        // Both differences come from the same two snapshots, so bytes and frames cover the same
        // span.
        const double bytesPerFrame =
            double(after.value("bytesSent").toULongLong() - before.value("bytesSent").toULongLong())
            / double(after.value("framesSent").toULongLong() - framesBefore);
        // Twice the 1500 bytes a frame should cost on average.
        QVERIFY2(bytesPerFrame < 3000, qPrintable(QString::number(bytesPerFrame)));
        QVERIFY2(capped(after), qPrintable(after.value("framesPerSecond").toString()));
        // Capped, not stopped.
        const quint64 frames = track->frameCount();
        // Counted at the viewer, so the capped stream is seen to arrive and not only to be sent.
        QTRY_VERIFY_WITH_TIMEOUT(track->frameCount() > frames + 4, 30000);
    }

    void inactiveEncodingStopsVideo()
    {
        auto track = first->viewer.remoteTrack("video");
        RtcRtpEncodingParameters off = encoding(350000, 15, 1.0);
        off.active = false;
        apply(firstVideo, off);
        // Frames already on their way may still arrive after the change, so counting starts only
        // once they have had time to drain.
        QTest::qWait(800);
        const quint64 frames = track->frameCount();
        // At 15 frames per second about 22 frames would come in this time, so an unchanged count
        // means that video really stopped.
        QTest::qWait(1500);
        QCOMPARE(track->frameCount(), frames);
        // Switching the encoding on again must resume the same track. It also sets the scale of
        // 1.0 that the next slot expects to find.
        apply(firstVideo, encoding(350000, 15, 1.0));
        QTRY_VERIFY_WITH_TIMEOUT(track->frameCount() > frames + 5, 30000);
    }

    void invalidParametersAreRefused()
    {
        RtcRtpParameters two = firstVideo->getParameters();
        // A second encoding, even an exact copy of the first, must be refused.
        two.encodings << two.encodings.first();
        QVERIFY(!QCoro::waitFor(failureOf(firstVideo->setParameters(two))).isEmpty());
        RtcRtpParameters upscale = firstVideo->getParameters();
        // A factor below 1 would enlarge the picture: 640 / 0.5 is 1280 wide.
        upscale.encodings.first().scaleResolutionDownBy = 0.5;
        QVERIFY(!QCoro::waitFor(failureOf(firstVideo->setParameters(upscale))).isEmpty());
        // The refused change left the sender as it was.
        QCOMPARE(firstVideo->getParameters().encodings.first().scaleResolutionDownBy.value_or(0), 1.0);
    }
};

QTEST_MAIN(SenderParametersTest)
#include "sender_parameters_test.moc"
