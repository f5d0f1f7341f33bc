// Transport-wide congestion control with standard peers: offers and answers name the
// transport-wide sequence number and mid header extensions on every m-line, what we send is
// numbered, and the receiving side's feedback reaches the sender, for the station's media and
// for the viewer's talk-back alike. An offer that numbers the extensions otherwise is followed.

#include "loopback_pair.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QtTest>

using namespace nidora::media;
using namespace nidora::media::testing;

namespace {

const QString kTransportCc = QStringLiteral("http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01");
const QString kMid = QStringLiteral("urn:ietf:params:rtp-hdrext:sdes:mid");

// Per m-line: extension URI → id, from the a=extmap lines.
QList<QMap<QString, int>> extensionsPerMLine(const QString& sdp)
{
    QList<QMap<QString, int>> out;
    static const QRegularExpression extmap(QStringLiteral("^a=extmap:(\\d+)(?:/\\S+)? (\\S+)"));
    for (const QString& line : sdp.split(QRegularExpression(QStringLiteral("\r?\n")))) {
        if (line.startsWith("m="))
            out << QMap<QString, int>{};
        const auto match = extmap.match(line);
        if (match.hasMatch() && !out.isEmpty())
            out.last()[match.captured(2)] = match.captured(1).toInt();
    }
    return out;
}

// Renumbers the two extensions, as a peer with its own numbering would have offered them.
void renumber(RtcSessionDescription& offer, int transportCc, int mid)
{
    QStringList lines = offer.sdp.split(QStringLiteral("\r\n"));
    for (QString& line : lines) {
        if (line.startsWith("a=extmap:") && line.endsWith(' ' + kTransportCc))
            line = QStringLiteral("a=extmap:%1 %2").arg(transportCc).arg(kTransportCc);
        else if (line.startsWith("a=extmap:") && line.endsWith(' ' + kMid))
            line = QStringLiteral("a=extmap:%1 %2").arg(mid).arg(kMid);
    }
    offer.sdp = lines.join(QStringLiteral("\r\n"));
}

qulonglong feedbackReceived(RtcPeerConnection& pc)
{
    for (const auto& r : QCoro::waitFor(pc.getStats()))
        if (r.type == "transport")
            return r.values.value("transportCcFeedbackReceived").toULongLong();
    return 0;
}

// Feedback arrives, and keeps arriving.
bool feedbackFlows(RtcPeerConnection& pc)
{
    if (!QTest::qWaitFor([&] { return feedbackReceived(pc) > 0; }, 15000))
        return false;
    const qulonglong first = feedbackReceived(pc);
    return QTest::qWaitFor([&] { return feedbackReceived(pc) > first; }, 15000);
}

} // namespace

class CongestionFeedbackTest : public QObject {
    Q_OBJECT
    std::unique_ptr<LoopbackPair> pair;
    std::shared_ptr<MediaStream> local, mic;

    // The station sends audio and video and offers a talk-back m-line; the viewer's microphone
    // answers on it. False when the pair did not come up.
    bool connect(std::function<void(RtcSessionDescription&)> editOffer = {})
    {
        pair = std::make_unique<LoopbackPair>();
        QCoro::waitFor(pair->connectPeers());
        const QVariantMap capture{{"audio", true}, {"video", QVariantMap{{"width", 320}, {"height", 240}}}};
        local = QCoro::waitFor(pair->stationEngine.getUserMedia(capture));
        for (const auto& t : local->getTracks())
            pair->station.pc->addTrack(t, local);
        const QVariantMap micOnly{{"audio", true}, {"video", false}};
        mic = QCoro::waitFor(pair->viewerEngine.getUserMedia(micOnly));
        const auto attachMic = [this] { pair->viewer.pc->addTrack(mic->getAudioTracks().first(), mic); };
        QCoro::waitFor(pair->negotiate(pair->station, pair->viewer, false, attachMic, editOffer));
        return QTest::qWaitFor([this] { return pair->viewer.isUp() && pair->station.isUp(); }, 15000);
    }

private slots:
    void cleanup()
    {
        pair.reset();
        local.reset();
        mic.reset();
    }

    void offerAndAnswerNameBothExtensionsOnEveryMLine()
    {
        QVERIFY(connect());
        const auto offered = extensionsPerMLine(pair->station.pc->localDescription()->sdp);
        const auto answered = extensionsPerMLine(pair->viewer.pc->localDescription()->sdp);
        QCOMPARE(offered.size(), 3); // audio, video, talk-back
        QCOMPARE(answered.size(), offered.size());
        for (int i = 0; i < offered.size(); ++i) {
            for (const QString& uri : {kTransportCc, kMid}) {
                QVERIFY2(offered[i].value(uri) > 0, qPrintable(QStringLiteral("offer m-line %1: %2").arg(i).arg(uri)));
                QCOMPARE(answered[i].value(uri), offered[i].value(uri));
            }
        }
        // One id means one extension across the bundle.
        QCOMPARE(offered[1], offered[0]);
        QCOMPARE(offered[2], offered[0]);
        QVERIFY(offered[0].value(kTransportCc) != offered[0].value(kMid));
    }

    void feedbackReachesBothSenders()
    {
        QVERIFY(connect());
        QVERIFY2(feedbackFlows(*pair->station.pc), "no transport-wide feedback on the station's media");
        QVERIFY2(feedbackFlows(*pair->viewer.pc), "no transport-wide feedback on the viewer's talk-back");
    }

    void answerFollowsAnOfferersOwnNumbering()
    {
        QVERIFY(connect([](RtcSessionDescription& offer) { renumber(offer, 7, 12); }));
        const auto answered = extensionsPerMLine(pair->viewer.pc->localDescription()->sdp);
        QCOMPARE(answered.size(), 3);
        for (const auto& m : answered) {
            QCOMPARE(m.value(kTransportCc), 7);
            QCOMPARE(m.value(kMid), 12);
        }
        // The answerer numbers its talk-back as offered: the station reads the numbers from the
        // answer and sends feedback on them. (The station itself offered its own numbering here,
        // so its media is not what this case is about.)
        QVERIFY2(feedbackFlows(*pair->viewer.pc), "no transport-wide feedback on the viewer's talk-back");
    }
};

QTEST_MAIN(CongestionFeedbackTest)
#include "congestion_feedback_test.moc"
