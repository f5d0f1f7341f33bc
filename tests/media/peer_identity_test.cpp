// The peer's DTLS certificate against the remote description's "a=fingerprint": the comparison
// itself, and two engines whose signaling is rewritten in transit.

#include "loopback_pair.h"

#include "certificate_warm_up.h"
#include "peer_identity.h"

#include "media/rtc_stats_report.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace nidora::media;
using namespace nidora::media::testing;

namespace {

// Every hex digit d → 15 - d: still a well-formed digest of the same length, of no certificate.
QString forged(QString digest)
{
    // The digest is taken by value, so the caller keeps the genuine one. Colons fail the
    // conversion and stay in place. No digit maps to itself, since d = 15 - d has no whole
    // solution: "AB:0F" becomes "54:F0".
    for (QChar& c : digest) {
        bool ok = false;
        const int value = QString(c).toInt(&ok, 16);
        if (ok)
            c = QString::number(15 - value, 16).toUpper().at(0);
    }
    return digest;
}

// Edits the description in place. The hash name is captured apart from the digest because forged()
// would also change the hex digits in a name such as sha-256. A description without a fingerprint
// fails the test, so a row that expects a rejection cannot quietly run on unchanged text.
void forgeFingerprints(RtcSessionDescription& description)
{
    static const QRegularExpression attribute(QStringLiteral("^(a=fingerprint:\\S+ )(\\S+)"), QRegularExpression::MultilineOption);
    QString sdp = description.sdp;
    QRegularExpressionMatchIterator it = attribute.globalMatch(sdp);
    QVERIFY(it.hasNext());
    while (it.hasNext()) {
        const auto match = it.next();
        // The matches come from the untouched copy, while replace() changes all equal lines at
        // once. When two m-lines carry the same fingerprint, the second match finds nothing left
        // to replace; forging it twice would turn an upper-case digest back into the genuine one.
        description.sdp.replace(match.captured(0), match.captured(1) + forged(match.captured(2)));
    }
}

void lowerCaseFingerprints(RtcSessionDescription& description)
{
    static const QRegularExpression attribute(QStringLiteral("^a=fingerprint:\\S+ \\S+"), QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator it = attribute.globalMatch(description.sdp);
    QVERIFY(it.hasNext());
    while (it.hasNext()) {
        const QString line = it.next().captured(0);
        // Equal lines are lowered together here too, so a later match of the same text changes
        // nothing.
        description.sdp.replace(line, line.toLower());
    }
}

} // namespace

// The three members are initialised in declaration order and each is computed from the one before,
// so they must not be reordered.
class PeerIdentityTest : public QObject {
    Q_OBJECT
    std::string pem = takeFreshCertificate();
    QString fingerprint = QString::fromStdString(certificateFingerprint(pem)); // "sha-256 AB:…"
    // Everything after the first space, without the hash name, so that the rows below can put
    // another name in front of it.
    QString digest = fingerprint.section(' ', 1);

private slots:
    void certificateAgainstDescription_data()
    {
        QTest::addColumn<QString>("sdp");
        QTest::addColumn<bool>("matches");
        const QString head = QStringLiteral("v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n");
        const QString audio = QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 96\r\n");
        const QString video = QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 97\r\n");
        const QString own = "a=fingerprint:" + fingerprint + "\r\n";
        // Has the form and length of the real digest, so a rejection has to come from comparing
        // the values, not from the format.
        const QString other = "a=fingerprint:sha-256 " + forged(digest) + "\r\n";
        QTest::newRow("media level") << head + audio + own + video + own << true;
        QTest::newRow("session level") << head + own + audio + video << true;
        QTest::newRow("lower-case hex, upper-case algorithm")
            << head + audio + "a=fingerprint:SHA-256 " + digest.toLower() + "\r\n" << true;
        // An unknown hash name listed first must not spoil the match that follows it.
        QTest::newRow("one of two algorithms known and matching")
            << head + audio + "a=fingerprint:md9 00:11\r\n" + own << true;
        QTest::newRow("media level overrides a forged session level") << head + other + audio + own << true;
        QTest::newRow("forged") << head + audio + other << false;
        QTest::newRow("forged on the second m-line") << head + audio + own + video + other << false;
        // The reverse of the row above that overrides the session level: a genuine session-level
        // line does not rescue an m-line with a wrong one of its own.
        QTest::newRow("forged media level overrides session level") << head + own + audio + other << false;
        QTest::newRow("sha-1 of another certificate")
            << head + audio + "a=fingerprint:sha-1 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33\r\n" << false;
        // The digest itself is right, but under a hash name the check does not know it counts for
        // nothing.
        QTest::newRow("unknown algorithm only") << head + audio + "a=fingerprint:md9 " + digest + "\r\n" << false;
        // A description without any fingerprint is a mismatch, not a reason to skip the check.
        QTest::newRow("no fingerprint") << head + audio + video << false;
    }

    void certificateAgainstDescription()
    {
        QFETCH(QString, sdp);
        QFETCH(bool, matches);
        // An empty result means the certificate matches; otherwise the text is the reason.
        const QString mismatch = certificateMismatch(pem, sdp);
        QCOMPARE(mismatch.isEmpty(), matches);
        // Eight characters are the first three bytes with their colons, enough to notice the
        // certificate's digest in the text.
        QVERIFY(!mismatch.contains(digest.left(8))); // the log line names no digest
    }

    void unreadableCertificateIsAMismatch()
    {
        // The fingerprint is the genuine one, so the mismatch can only stem from the PEM text that
        // does not parse.
        QVERIFY(!certificateMismatch("not a certificate", "m=audio 9 x 0\r\na=fingerprint:" + fingerprint).isEmpty());
    }

    void signalingRewrittenInTransit_data()
    {
        using Edit = std::function<void(RtcSessionDescription&)>;
        // An empty Edit leaves that description alone. The test body also uses emptiness to tell
        // which side was given the forged one, so a row that expects no media must edit exactly
        // one of the two.
        QTest::addColumn<Edit>("editOffer");
        QTest::addColumn<Edit>("editAnswer");
        QTest::addColumn<bool>("mediaFlows");
        QTest::newRow("unchanged") << Edit{} << Edit{} << true;
        QTest::newRow("lower-case hex, as some peers write it") << Edit(lowerCaseFingerprints) << Edit(lowerCaseFingerprints) << true;
        QTest::newRow("offer's fingerprint forged") << Edit(forgeFingerprints) << Edit{} << false;
        QTest::newRow("answer's fingerprint forged") << Edit{} << Edit(forgeFingerprints) << false;
    }

    void signalingRewrittenInTransit()
    {
        using Edit = std::function<void(RtcSessionDescription&)>;
        QFETCH(Edit, editOffer);
        QFETCH(Edit, editAnswer);
        QFETCH(bool, mediaFlows);
        // The side that got the genuine description learns soon that the other went silent.
        MediaEngineOptions options = loopbackOptions();
        options.failedAfterMs = 4000;
        LoopbackPair pair(options);
        QCoro::waitFor(pair.connectPeers());
        const auto local = QCoro::waitFor(pair.stationEngine.getUserMedia(smallCameraAndMicrophone()));
        for (const auto& track : local->getTracks())
            pair.station.pc->addTrack(track, local);
        // The spies are set up before negotiating, so a rejection raised during the exchange is
        // counted as well.
        QSignalSpy stationRejects(pair.station.pc.get(), &RtcPeerConnection::peerIdentityFailed);
        QSignalSpy viewerRejects(pair.viewer.pc.get(), &RtcPeerConnection::peerIdentityFailed);
        QCoro::waitFor(pair.negotiate(pair.station, pair.viewer, false, {}, editOffer, editAnswer));
        if (mediaFlows) {
            QTRY_VERIFY_WITH_TIMEOUT(pair.viewer.remoteTrack("video") && pair.viewer.remoteTrack("video")->frameCount() > 5, 20000);
            QVERIFY(pair.viewer.remoteTrack("audio"));
            QCOMPARE(stationRejects.count() + viewerRejects.count(), 0);
            return;
        }
        // Whoever got the forged description sees the mismatch; the other side sees a peer that
        // sends nothing.
        QSignalSpy& rejecting = editOffer ? viewerRejects : stationRejects;
        // The station makes the offer and the viewer reads it, so an edited offer is rejected by
        // the viewer and an edited answer by the station.
        Side& rejecter = editOffer ? pair.viewer : pair.station;
        Side& deceived = editOffer ? pair.station : pair.viewer;
        QTRY_COMPARE_WITH_TIMEOUT(rejecting.count(), 1, 20000);
        QVERIFY(!rejecting.first().first().toString().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(rejecter.state(), QStringLiteral("failed"), 5000);
        // The rejecting side sends nothing more, not even ICE checks; by the time the other
        // side has judged it gone, media of an unchecked connection would long have arrived.
        QVERIFY(deceived.states.contains(QStringLiteral("connected")) || deceived.states.contains(QStringLiteral("completed")));
        QTRY_COMPARE_WITH_TIMEOUT(deceived.state(), QStringLiteral("failed"), 20000);
        // Read at the viewer in both rows, since only the station has added tracks.
        QCOMPARE(packetsReceived(*pair.viewer.pc), 0);
        const auto video = pair.viewer.remoteTrack("video");
        QVERIFY(!video || video->frameCount() == 0);
        // Counted again after the long wait: the rejecting side reports once and the deceived side
        // never does.
        QCOMPARE(stationRejects.count() + viewerRejects.count(), 1);
        QCOMPARE(rejecter.state(), QStringLiteral("failed"));
    }
};

QTEST_MAIN(PeerIdentityTest)
#include "peer_identity_test.moc"
