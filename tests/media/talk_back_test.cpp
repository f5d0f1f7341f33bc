// Talk-back: the viewer's microphone reaches the station on its own receive-only m-line, muted
// until asked, unmuted and muted again without renegotiation; or added later by the viewer's
// own offer.

#include "loopback_pair.h"

#include <QGuiApplication>
#include <QtTest>

using namespace nidora::media;
using namespace nidora::media::testing;

namespace {

double receivedAudioLevel(RtcPeerConnection& pc)
{
    double level = -1;
    for (const auto& r : QCoro::waitFor(pc.getStats()))
        if (r.type == "inbound-rtp" && r.values.value("kind") == "audio")
            level = qMax(level, r.values.value("audioLevel").toDouble());
    return level;
}

QVariantMap stationCapture()
{
    return {{"audio", true}, {"video", QVariantMap{{"width", 320}, {"height", 240}, {"frameRate", 15}}}};
}

QVariantMap micOnly()
{
    return {{"audio", QVariantMap{{"echoCancellation", true}, {"noiseSuppression", true}, {"autoGainControl", true}}},
            {"video", false}};
}

} // namespace

class TalkBackTest : public QObject {
    Q_OBJECT
    std::unique_ptr<LoopbackPair> pair;
    std::shared_ptr<MediaStream> local, mic;

    void startStation()
    {
        pair = std::make_unique<LoopbackPair>();
        QCoro::waitFor(pair->connectPeers());
        local = QCoro::waitFor(pair->stationEngine.getUserMedia(stationCapture()));
        for (const auto& t : local->getTracks())
            pair->station.pc->addTrack(t, local);
        // Silence the station's own tone so only the viewer's microphone can make sound here.
        local->getAudioTracks().first()->setEnabled(false);
    }

    std::shared_ptr<MediaStreamTrack> micTrack() const { return mic->getAudioTracks().first(); }

    void press(bool talk)
    {
        QCoro::waitFor(pair->viewerEngine.setMicrophoneMute(micTrack(), !talk));
        QCoro::waitFor(pair->viewerEngine.setDeviceMicrophoneMute(!talk));
    }

private slots:
    void cleanup()
    {
        pair.reset();
        local.reset();
        mic.reset();
    }

    void mutedMicInTheAnswerTalksWithoutRenegotiation()
    {
        startStation();
        mic = QCoro::waitFor(pair->viewerEngine.getUserMedia(micOnly()));
        QCoro::waitFor(pair->viewerEngine.setMicrophoneMute(micTrack(), true));
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer, false, [this] {
            pair->viewer.pc->addTrack(micTrack(), mic);
        }));
        // The station's offer carries a receive-only audio m-line; the answer sends on it.
        const QString answer = pair->viewer.pc->localDescription()->sdp;
        QCOMPARE(answer.count("m=audio"), 2);
        QVERIFY2(answer.contains("a=sendonly"), qPrintable(answer));
        QTRY_VERIFY_WITH_TIMEOUT(pair->station.isUp() && pair->viewer.isUp(), 15000);

        // A muted microphone sends nothing, not encoded silence: no packet has reached the
        // station, which stays connected on the viewer's RTCP alone past its liveness limit.
        QTest::qWait(loopbackOptions().disconnectedAfterMs + 500);
        QVERIFY(!pair->station.remoteTrack("audio"));
        QVERIFY(receivedAudioLevel(*pair->station.pc) < 0.001);
        QVERIFY2(pair->station.isUp(), qPrintable(pair->station.states.join(',')));

        press(true);
        QTRY_VERIFY_WITH_TIMEOUT(pair->station.remoteTrack("audio"), 10000);
        QVERIFY(!pair->station.remoteTrack("video"));
        QTRY_VERIFY_WITH_TIMEOUT(receivedAudioLevel(*pair->station.pc) > 0.01, 5000);
        // Released: the sound stops arriving and the level falls back to silence.
        press(false);
        QTRY_VERIFY_WITH_TIMEOUT(receivedAudioLevel(*pair->station.pc) < 0.001, 5000);
        QCOMPARE(pair->viewer.pc->localDescription()->sdp, answer);
        QVERIFY2(pair->station.isUp(), qPrintable(pair->station.states.join(',')));

        // A re-offer by the station (quality change, a new viewer) still goes through and
        // talk-back keeps working on the same m-line.
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer));
        press(true);
        QTRY_VERIFY_WITH_TIMEOUT(receivedAudioLevel(*pair->station.pc) > 0.01, 5000);
        QCOMPARE(pair->station.remoteTracks.size(), 1);
    }

    void deviceMuteSilencesAnEnabledTrack()
    {
        startStation();
        mic = QCoro::waitFor(pair->viewerEngine.getUserMedia(micOnly()));
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer, false, [this] {
            pair->viewer.pc->addTrack(micTrack(), mic);
        }));
        QTRY_VERIFY_WITH_TIMEOUT(receivedAudioLevel(*pair->station.pc) > 0.01, 15000);
        QCoro::waitFor(pair->viewerEngine.setDeviceMicrophoneMute(true));
        QVERIFY(pair->viewerEngine.deviceMicrophoneMuted());
        QVERIFY(micTrack()->enabled());
        QTRY_VERIFY_WITH_TIMEOUT(receivedAudioLevel(*pair->station.pc) < 0.001, 5000);
    }

    void micAddedLaterByTheViewersOwnOffer()
    {
        startStation();
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer));
        QTRY_VERIFY_WITH_TIMEOUT(pair->station.isUp() && pair->viewer.isUp(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(pair->viewer.remoteTrack("video"), 10000);
        QVERIFY(pair->station.remoteTracks.isEmpty());

        mic = QCoro::waitFor(pair->viewerEngine.getUserMedia(micOnly()));
        pair->viewer.pc->addTrack(micTrack(), mic);
        const QString failure = QCoro::waitFor(failureOf(pair->negotiate(pair->viewer, pair->station)));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY_WITH_TIMEOUT(pair->station.remoteTrack("audio"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(receivedAudioLevel(*pair->station.pc) > 0.01, 5000);
        // The station's picture still reaches the viewer, also after a later station re-offer.
        auto video = pair->viewer.remoteTrack("video");
        quint64 frames = video->frameCount();
        QTRY_VERIFY_WITH_TIMEOUT(video->frameCount() > frames + 5, 8000);
        const QString failure2 = QCoro::waitFor(failureOf(pair->negotiate(pair->station, pair->viewer)));
        QVERIFY2(failure2.isEmpty(), qPrintable(failure2));
        frames = video->frameCount();
        QTRY_VERIFY_WITH_TIMEOUT(video->frameCount() > frames + 5, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(receivedAudioLevel(*pair->station.pc) > 0.01, 5000);
    }
};

QTEST_MAIN(TalkBackTest)
#include "talk_back_test.moc"
