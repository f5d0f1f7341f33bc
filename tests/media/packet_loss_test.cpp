// Video over a lossy link: lost packets are asked for again (NACK) and resent (RTX), so a viewer
// that loses packets from the very first one still gets whole key frames and a moving picture.

#include "loopback_pair.h"
#include "udp_loss_on_loopback.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QtTest>

using namespace nidora::media;
using namespace nidora::media::testing;

namespace {

QVariantMap capture()
{
    return {{"audio", QVariantMap{{"echoCancellation", true}}},
            {"video", QVariantMap{{"facingMode", "environment"},
                                  {"width", QVariantMap{{"ideal", 1280}}},
                                  {"height", QVariantMap{{"ideal", 720}}},
                                  {"frameRate", QVariantMap{{"ideal", 15}, {"max", 15}}}}}};
}

// The m-line of `kind` in an SDP text.
QString mediaSection(const QString& sdp, const QString& kind)
{
    const int start = sdp.indexOf("m=" + kind);
    if (start < 0)
        return {};
    const int end = sdp.indexOf("\r\nm=", start);
    return sdp.mid(start, end < 0 ? -1 : end - start);
}

// The reports of `type` and `kind` of a connection.
QList<QVariantMap> reportsOf(RtcPeerConnection& pc, const QString& type, const QString& kind)
{
    QList<QVariantMap> out;
    for (const auto& r : QCoro::waitFor(pc.getStats()))
        if (r.type == type && r.values.value("kind") == kind)
            out << r.values;
    return out;
}

// The received video's report (the one that counts freezes; a retransmission stream has its own).
QVariantMap receivedVideo(RtcPeerConnection& pc)
{
    for (const QVariantMap& r : reportsOf(pc, "inbound-rtp", "video"))
        if (r.contains("freezeCount"))
            return r;
    return {};
}

qulonglong sum(const QList<QVariantMap>& reports, const char* key)
{
    qulonglong total = 0;
    for (const QVariantMap& r : reports)
        total += r.value(key).toULongLong();
    return total;
}

// The station sends its camera and microphone; the viewer answers.
void startSending(LoopbackPair& pair)
{
    QCoro::waitFor(pair.connectPeers());
    const auto local = QCoro::waitFor(pair.stationEngine.getUserMedia(capture()));
    for (const auto& t : local->getTracks())
        pair.station.pc->addTrack(t, local);
    QCoro::waitFor(pair.negotiate(pair.station, pair.viewer));
}

} // namespace

class PacketLossTest : public QObject {
    Q_OBJECT

private slots:
    void videoIsNegotiatedWithRetransmissionAudioWithout()
    {
        LoopbackPair pair;
        startSending(pair);
        for (const Side* side : {&pair.station, &pair.viewer}) {
            const QString sdp = side->pc->localDescription()->sdp;
            const QString video = mediaSection(sdp, "video");
            QVERIFY2(video.contains(" rtx/90000"), qPrintable(video));
            QVERIFY2(video.contains(" nack\r\n"), qPrintable(video));
            QVERIFY2(!mediaSection(sdp, "audio").contains(" rtx/"), qPrintable(sdp));
            // Either side decodes Opus in-band FEC, so either side's sender may add it.
            QVERIFY2(mediaSection(sdp, "audio").contains("useinbandfec=1"), qPrintable(sdp));
        }
    }

    // 10 % UDP loss both ways (nftables) on a running session: video is repaired by
    // retransmission and, where a repair failed, by a key frame the viewer asks for; sound is
    // never asked for again; the viewer counts freezes. (The loss starts once pictures flow: a
    // handshake through it takes as long as its luck, which says nothing about repair.)
    void tenPercentLossIsRepairedByRetransmissionAndKeyFrames()
    {
        LoopbackPair pair;
        startSending(pair);
        QTRY_VERIFY_WITH_TIMEOUT(pair.viewer.remoteTrack("video"), 30000);
        const auto video = pair.viewer.remoteTrack("video");
        QTRY_VERIFY_WITH_TIMEOUT(video->frameCount() > 30, 45000);
        UdpLossOnLoopback loss(10);
        QVERIFY2(loss.error.isEmpty(), qPrintable(loss.error));

        // Retransmissions requested and served.
        QTRY_VERIFY_WITH_TIMEOUT(receivedVideo(*pair.viewer.pc).value("retransmissionsRequested").toULongLong() > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(sum(reportsOf(*pair.station.pc, "outbound-rtp", "video"), "nackCount") > 0, 30000);
        // A loss the jitter buffer gave up on brings a key frame request to the station.
        QTRY_VERIFY_WITH_TIMEOUT(receivedVideo(*pair.viewer.pc).value("packetsGivenUp").toULongLong() > 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(sum(reportsOf(*pair.station.pc, "outbound-rtp", "video"), "pliCount") > 0, 30000);
        // Frames keep coming after all that.
        const quint64 frames = video->frameCount();
        QTRY_VERIFY_WITH_TIMEOUT(video->frameCount() > frames + 30, 45000);

        const QVariantMap viewerVideo = receivedVideo(*pair.viewer.pc);
        QVERIFY2(viewerVideo.value("freezeCount").isValid(), "no freeze count in the viewer's stats");
        QCOMPARE(viewerVideo.value("freezeCount").toULongLong(), video->freezeCount());
        // Sound lost on the way is reported to the decoder (concealment, FEC), never asked for.
        const auto heardAudio = reportsOf(*pair.viewer.pc, "inbound-rtp", "audio");
        QVERIFY(sum(heardAudio, "packetsGivenUp") > 0);
        QCOMPARE(sum(heardAudio, "retransmissionsRequested"), 0ull);
        QCOMPARE(sum(reportsOf(*pair.station.pc, "outbound-rtp", "audio"), "nackCount"), 0ull);
    }

    void pictureMovesWithLossFromTheFirstPacket()
    {
        LoopbackPair pair;
        QCoro::waitFor(pair.connectPeers());
        pair.station.pc->setIncomingLossForTesting(0.3);
        pair.viewer.pc->setIncomingLossForTesting(0.3);
        const auto local = QCoro::waitFor(pair.stationEngine.getUserMedia(capture()));
        for (const auto& t : local->getTracks())
            pair.station.pc->addTrack(t, local);
        QCoro::waitFor(pair.negotiate(pair.station, pair.viewer));
        QTRY_VERIFY_WITH_TIMEOUT(pair.viewer.isUp(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(pair.viewer.remoteTrack("video"), 30000);
        const auto video = pair.viewer.remoteTrack("video");
        // Several seconds of frames: a first key frame got through whole, and later ones too.
        QTRY_VERIFY_WITH_TIMEOUT(video->frameCount() > 60, 45000);
        // Whole pictures, made smaller by the sender for a link this lossy.
        const QSize size = video->currentFrame().size();
        QVERIFY2(size.width() <= 1280 && qAbs(size.width() * 9 - size.height() * 16) <= 16, qPrintable(QString("%1x%2").arg(size.width()).arg(size.height())));
    }
};

QTEST_MAIN(PacketLossTest)
#include "packet_loss_test.moc"
