// Two engines in one process on loopback: offer/answer, ICE, media both ways it should flow,
// statistics in W3C shape, and the errors callers rely on.

#include "loopback_pair.h"

#include "media/rtc_stats_report.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QImage>
#include <QtTest>

using namespace nidora::media;
using namespace nidora::media::testing;

namespace {

// Runs a real call between two engines and checks what callers see of it: states, tracks,
// pictures, statistics, sound levels, failures and encoder counts. One connected pair and its
// capture are set up first and shared; Qt Test runs the slots in the order they are declared, so
// each finds the call as the earlier ones left it. The slot that closes the shared pair therefore
// has to stay last. Cases that need an untouched connection or different counts build their own.
QVariantMap smallCapture()
{
    return {{"audio", QVariantMap{{"echoCancellation", true}}},
            {"video", QVariantMap{{"facingMode", "environment"},
                                  {"width", QVariantMap{{"ideal", 320}}},
                                  {"height", QVariantMap{{"ideal", 240}}},
                                  {"frameRate", QVariantMap{{"ideal", 15}, {"max", 15}}}}}};
}

QList<RtcStatsReport> ofType(const QList<RtcStatsReport>& reports, const QString& type)
{
    QList<RtcStatsReport> out;
    for (const auto& r : reports)
        if (r.type == type)
            out << r;
    return out;
}

// Blocks in an event loop until the reports are there. Each call takes a new snapshot, which is
// what lets the QTRY macros poll through it.
QList<RtcStatsReport> statsOf(RtcPeerConnection& pc)
{
    return QCoro::waitFor(pc.getStats());
}

// Gives the level of the first audio report that carries one, or -1 when there is none. An upper
// bound alone would thus hold for a missing report too, so the callers first wait for a level
// above some minimum.
double levelOf(RtcPeerConnection& pc, const QString& type)
{
    for (const auto& r : statsOf(pc))
        if (r.type == type && r.values.value("kind") == "audio" && r.values.contains("audioLevel"))
            return r.values.value("audioLevel").toDouble();
    return -1;
}

// Another station process numbers its transceivers from 0 as well: its offer names its tracks
// exactly as every other station's does.
void nameTracksByKind(RtcSessionDescription& offer)
{
    // Keeps the stream id and replaces only the track id: in the video section "msid:abc xyz"
    // becomes "msid:abc transceiver-video".
    static const QRegularExpression msid(QStringLiteral("msid:(\\S+) \\S+"));
    QStringList lines = offer.sdp.split(QStringLiteral("\r\n"));
    QString kind;
    for (QString& line : lines) {
        // "m=video 9 ..." gives "video", which holds for the lines below it until the next m-line.
        if (line.startsWith(QLatin1String("m=")))
            kind = line.mid(2).section(' ', 0, 0);
        line.replace(msid, QStringLiteral("msid:\\1 transceiver-") + kind);
    }
    // The text ends in a line break, so the split leaves an empty last element and the join puts
    // that final break back.
    offer.sdp = lines.join(QStringLiteral("\r\n"));
}

} // namespace

class PeerConnectionTest : public QObject {
    Q_OBJECT
    std::unique_ptr<LoopbackPair> pair;
    // The station's capture, shared by the slots; whoever changes it, for example by muting, must
    // put it back.
    std::shared_ptr<MediaStream> local;

private slots:
    // Qt Test runs this once before the other slots and skips them all if it fails. The tracks are
    // added before negotiating so that the offer already describes them.
    void initTestCase()
    {
        pair = std::make_unique<LoopbackPair>();
        QCoro::waitFor(pair->connectPeers());
        local = QCoro::waitFor(pair->stationEngine.getUserMedia(smallCapture()));
        for (const auto& t : local->getTracks())
            pair->station.pc->addTrack(t, local);
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer));
        QTRY_VERIFY_WITH_TIMEOUT(pair->viewer.isUp() && pair->station.isUp(), 15000);
    }

    void reportsCheckingBeforeConnected()
    {
        for (const Side* side : {&pair->station, &pair->viewer}) {
            // The states are kept in the order they were reported, so a search starting at
            // "checking" finds only what came later. A missing state gives -1, which is never
            // greater than the index; either end state will do.
            const int checking = side->states.indexOf("checking");
            QVERIFY2(checking >= 0, qPrintable(side->states.join(',')));
            QVERIFY(side->states.indexOf("connected", checking) > checking
                    || side->states.indexOf("completed", checking) > checking);
        }
    }

    void viewerReceivesAudioAndVideoInOneStream()
    {
        // Tracks arrive in separate signals, so both must be there before the exact count below
        // means anything.
        QTRY_VERIFY_WITH_TIMEOUT(pair->viewer.remoteTrack("video") && pair->viewer.remoteTrack("audio"), 10000);
        QCOMPARE(pair->viewer.remoteTracks.size(), 2);
        // Both tracks come with the station's stream, so a renderer finds the video in it.
        const auto stream = pair->viewer.remoteStreams.last();
        QCOMPARE(stream->id(), local->id());
        QCOMPARE(stream->getTracks().size(), 2);
        QVERIFY(pair->viewer.remoteTrack("video")->isRemote());
        // The station offered no microphone path back to itself: nothing arrives there.
        QVERIFY(pair->station.remoteTracks.isEmpty());
    }

    void decodedFrameShowsTheTestPattern()
    {
        QTRY_VERIFY_WITH_TIMEOUT(pair->viewer.remoteTrack("video"), 10000);
        auto video = pair->viewer.remoteTrack("video");
        QTRY_VERIFY_WITH_TIMEOUT(video->frameCount() > 10, 10000);
        const QImage frame = video->currentFrame();
        QCOMPARE(frame.size(), QSize(320, 240));
        // Rear camera test pattern: dark blue background, compare with the station's own frame.
        const QColor corner = frame.pixelColor(4, frame.height() - 4);
        QVERIFY2(corner.blue() > corner.red() + 30, qPrintable(corner.name()));
        // The same point as in the received frame: 240 - 4 = 236. The comparison leaves a margin
        // because the video coding is lossy.
        const QColor localCorner = local->getVideoTracks().first()->currentFrame().pixelColor(4, 236);
        QVERIFY(qAbs(corner.blue() - localCorner.blue()) < 20);

        // Half of 320x240 on each side, so a result of the right size shows that the requested
        // size was applied and not the frame's own.
        const QByteArray png = QCoro::waitFor(video->captureFrame(QSize(160, 120)));
        QVERIFY(png.startsWith("\x89PNG"));
        const QImage decoded = QImage::fromData(png, "PNG");
        QCOMPARE(decoded.size(), QSize(160, 120));
    }

    void statsHaveTheW3CShape()
    {
        // Reports on received media appear only once packets have come in, so wait for them before
        // reading everything else.
        QTRY_VERIFY_WITH_TIMEOUT(!ofType(statsOf(*pair->viewer.pc), "inbound-rtp").isEmpty(), 5000);
        for (Side* side : {&pair->station, &pair->viewer}) {
            const auto reports = statsOf(*side->pc);
            QString localId, remoteId;
            // The selected pair names its two candidates by id; the loops below follow those ids
            // to the candidate reports and so prove that the references resolve.
            for (const auto& pairReport : ofType(reports, "candidate-pair"))
                if (pairReport.values.value("selected").toBool()) {
                    QCOMPARE(pairReport.values.value("nominated").toBool(), true);
                    QCOMPARE(pairReport.values.value("state").toString(), QString("succeeded"));
                    localId = pairReport.values.value("localCandidateId").toString();
                    remoteId = pairReport.values.value("remoteCandidateId").toString();
                }
            QVERIFY2(!localId.isEmpty() && !remoteId.isEmpty(), "no selected candidate pair");
            bool localFound = false, remoteFound = false;
            for (const auto& c : ofType(reports, "local-candidate"))
                if (c.id == localId) {
                    localFound = true;
                    QCOMPARE(c.values.value("candidateType").toString(), QString("host"));
                }
            for (const auto& c : ofType(reports, "remote-candidate"))
                if (c.id == remoteId) {
                    remoteFound = true;
                    // A peer's candidate can be learnt from its checks before it is signalled.
                    const QString type = c.values.value("candidateType").toString();
                    QVERIFY2(type == "host" || type == "prflx", qPrintable(type));
                }
            QVERIFY(localFound && remoteFound);
            // The type is held twice, as a field of the report and inside its values, and the two
            // must agree.
            for (const auto& r : reports)
                QCOMPARE(r.values.value("type").toString(), r.type);
        }
        const auto station = statsOf(*pair->station.pc);
        QStringList outboundKinds;
        for (const auto& r : ofType(station, "outbound-rtp"))
            outboundKinds << r.values.value("kind").toString();
        // The order of the reports is not part of what is checked, so the kinds are sorted before
        // comparing.
        outboundKinds.sort();
        QCOMPARE(outboundKinds, QStringList({"audio", "video"}));
        const auto sources = ofType(station, "media-source");
        QCOMPARE(sources.size(), 2);
        QStringList inboundKinds;
        for (const auto& r : ofType(statsOf(*pair->viewer.pc), "inbound-rtp")) {
            inboundKinds << r.values.value("kind").toString();
            QVERIFY(r.values.value("packetsReceived").toLongLong() > 0);
        }
        inboundKinds.sort();
        QCOMPARE(inboundKinds, QStringList({"audio", "video"}));
    }

    // Each change is awaited at the source first and then, where it matters, at the receiver,
    // since the sound still has to be encoded, sent and decoded before the viewer's level follows.
    void audioLevelFollowsTheTone()
    {
        // Quiet tone: under the loud-sound release level at the source and at the receiver.
        QTRY_VERIFY_WITH_TIMEOUT(levelOf(*pair->station.pc, "media-source") > 0.005, 5000);
        QVERIFY(levelOf(*pair->station.pc, "media-source") < 0.072);
        pair->stationEngine.setLoudSound(true);
        QTRY_VERIFY_WITH_TIMEOUT(levelOf(*pair->station.pc, "media-source") > 0.3, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(levelOf(*pair->viewer.pc, "inbound-rtp") > 0.3, 5000);
        pair->stationEngine.setLoudSound(false);
        QTRY_VERIFY_WITH_TIMEOUT(levelOf(*pair->station.pc, "media-source") < 0.072, 5000);
        // A muted microphone reads silent.
        QCoro::waitFor(pair->stationEngine.setMicrophoneMute(local->getAudioTracks().first(), true));
        QVERIFY(!local->getAudioTracks().first()->enabled());
        QTRY_VERIFY_WITH_TIMEOUT(levelOf(*pair->station.pc, "media-source") < 0.001, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(levelOf(*pair->viewer.pc, "inbound-rtp") < 0.001, 5000);
        // Unmuting restores the shared capture, and the viewer's level rising again shows that the
        // sound path survived the mute.
        QCoro::waitFor(pair->stationEngine.setMicrophoneMute(local->getAudioTracks().first(), false));
        QTRY_VERIFY_WITH_TIMEOUT(levelOf(*pair->viewer.pc, "inbound-rtp") > 0.005, 5000);
        // Muting works on microphones only; a video track must give a failure with a message.
        QVERIFY(!QCoro::waitFor(failureOf(pair->stationEngine.setMicrophoneMute(
                                     local->getVideoTracks().first(), true))).isEmpty());
    }

    // Failing tasks are awaited through failureOf, because waitFor would not return from them; a
    // non-empty message is the sign of failure. The fresh connection has no descriptions yet, so
    // answering or adding a candidate comes too early.
    void misuseFailsWithAMessage()
    {
        auto fresh = QCoro::waitFor(pair->viewerEngine.createPeerConnection(loopbackConfiguration()));
        QVERIFY(!QCoro::waitFor(failureOf(fresh->createAnswer())).isEmpty());
        QVERIFY(!QCoro::waitFor(failureOf(fresh->addIceCandidate({"candidate:1 1 UDP 1 127.0.0.1 9 typ host", "0", 0}))).isEmpty());
        QVERIFY(!QCoro::waitFor(failureOf(fresh->setRemoteDescription({"not sdp", "offer"}))).isEmpty());
        // An answer without an offer is refused by webrtcbin and reported as a failure.
        const auto offer = QCoro::waitFor(pair->station.pc->createOffer(offerConstraints()));
        QVERIFY(!QCoro::waitFor(failureOf(fresh->setRemoteDescription({offer.sdp, "answer"}))).isEmpty());
        // addTrack is a plain call and not a task, so it throws directly at the caller; a received
        // track cannot be sent on.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, fresh->addTrack(pair->viewer.remoteTrack("video"), nullptr));
        QCoro::waitFor(fresh->close());
        QCOMPARE(fresh->iceConnectionState(), QString("closed"));
        // After close, calls must still end in a failure message instead of hanging.
        QVERIFY(!QCoro::waitFor(failureOf(fresh->createOffer())).isEmpty());
        QVERIFY(!QCoro::waitFor(failureOf(fresh->getStats())).isEmpty());
    }

    void tracksOfTwoStationsKeepApartWhenTheyNameThemAlike()
    {
        // Two cameras watched at once: one viewer engine, two connections whose offers name
        // their tracks identically.
        QList<std::shared_ptr<MediaStreamTrack>> videos;
        QList<std::shared_ptr<MediaStream>> streams;
        std::vector<std::unique_ptr<LoopbackPair>> pairs;
        for (int i = 0; i < 2; ++i) {
            // Held by pointer because the signal handlers keep references to the pair's two sides;
            // moving the pointer into the vector leaves the pair itself where it is.
            auto camera = std::make_unique<LoopbackPair>();
            QCoro::waitFor(camera->connectPeers());
            const auto stream = QCoro::waitFor(camera->stationEngine.getUserMedia(smallCapture()));
            for (const auto& t : stream->getTracks())
                camera->station.pc->addTrack(t, stream);
            // The edit touches only the copy the viewer receives; the station has already applied
            // its own offer unchanged.
            QCoro::waitFor(camera->negotiate(camera->station, camera->viewer, false, {}, &nameTracksByKind));
            QTRY_VERIFY_WITH_TIMEOUT(camera->viewer.remoteTrack("video") && camera->viewer.remoteTrack("audio"), 15000);
            videos << camera->viewer.remoteTrack("video");
            streams << stream;
            pairs.push_back(std::move(camera));
        }
        // With equal track names, only the stream id in front keeps the ids apart:
        // "abc/transceiver-video" against "def/transceiver-video".
        QCOMPARE(videos[0]->id(), streams[0]->id() + "/transceiver-video");
        QCOMPARE(videos[1]->id(), streams[1]->id() + "/transceiver-video");
        QVERIFY(videos[0]->id() != videos[1]->id());
        QVERIFY(pairs[0]->viewer.remoteTrack("audio")->id() != pairs[1]->viewer.remoteTrack("audio")->id());
        for (const auto& camera : pairs) {
            QCoro::waitFor(camera->viewer.pc->close());
            QCoro::waitFor(camera->station.pc->close());
        }
        for (const auto& stream : streams)
            stream->dispose();
    }

    // A station that captures with nobody watching encodes nothing; the first sender brings one
    // encoder per kind, and they go with the last connection.
    void encodersRunOnlyWhileSomeoneWatches()
    {
        LoopbackPair own;
        const auto capture = QCoro::waitFor(own.stationEngine.getUserMedia(smallCapture()));
        // Reads both counts afresh on each call, video first and audio second, so it can also be
        // polled.
        const auto counts = [&own] {
            return std::pair{own.stationEngine.videoEncoderCount(), own.stationEngine.audioEncoderCount()};
        };
        QCOMPARE(counts(), std::pair(0, 0));
        QCoro::waitFor(own.connectPeers());
        for (const auto& t : capture->getTracks())
            own.station.pc->addTrack(t, capture);
        QCoro::waitFor(own.negotiate(own.station, own.viewer));
        QTRY_VERIFY_WITH_TIMEOUT(own.viewer.isUp() && own.station.isUp(), 15000);
        QCOMPARE(counts(), std::pair(1, 1));
        QCoro::waitFor(own.station.pc->close());
        // Only the station's end is closed here: the encoders must go even though the viewer's
        // connection is still open. Their shutdown may lag behind the close, hence the polling.
        QTRY_COMPARE_WITH_TIMEOUT(counts(), std::pair(0, 0), 10000);
        QVERIFY(!capture->getVideoTracks().first()->isEnded()); // capture (and detection) goes on
        QCoro::waitFor(own.viewer.pc->close());
    }

    void closeEndsTheRemoteTracks()
    {
        auto video = pair->viewer.remoteTrack("video");
        // The spy has to be in place before the close, or the signal would be missed. The shared
        // pointer above keeps the track alive for the checks afterwards.
        QSignalSpy ended(video.get(), &MediaStreamTrack::ended);
        QCoro::waitFor(pair->viewer.pc->close());
        // Exactly one signal, already delivered when the close has finished; there is no further
        // waiting.
        QCOMPARE(ended.size(), 1);
        QVERIFY(video->isEnded());
        QCoro::waitFor(pair->station.pc->close());
    }
};

QTEST_MAIN(PeerConnectionTest)
#include "peer_connection_test.moc"
