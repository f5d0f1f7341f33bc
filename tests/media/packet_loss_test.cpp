// Video over a lossy link: lost packets are asked for again (NACK) and resent (RTX), so a viewer
// that loses packets from the very first one still gets whole key frames and a moving picture.

#include "loopback_pair.h"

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

} // namespace

class PacketLossTest : public QObject {
    Q_OBJECT

private slots:
    void videoIsNegotiatedWithRetransmissionAudioWithout()
    {
        LoopbackPair pair;
        QCoro::waitFor(pair.connectPeers());
        const auto local = QCoro::waitFor(pair.stationEngine.getUserMedia(capture()));
        for (const auto& t : local->getTracks())
            pair.station.pc->addTrack(t, local);
        QCoro::waitFor(pair.negotiate(pair.station, pair.viewer));
        for (const Side* side : {&pair.station, &pair.viewer}) {
            const QString sdp = side->pc->localDescription()->sdp;
            const QString video = mediaSection(sdp, "video");
            QVERIFY2(video.contains(" rtx/90000"), qPrintable(video));
            QVERIFY2(video.contains(" nack\r\n"), qPrintable(video));
            QVERIFY2(!mediaSection(sdp, "audio").contains(" rtx/"), qPrintable(sdp));
        }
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
