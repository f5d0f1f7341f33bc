// The engine's negotiated data channel against Chromium's: the engine offers with its camera's
// tracks and the channel, Chromium answers, and text goes both ways, also after an ICE restart
// that rebuilds the engine's transport.

#include "loopback_pair.h"

#include "media/rtc_data_channel.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>

using namespace nidora::media;
using namespace nidora::media::testing;

namespace {

// tests/media/browser_peer.mjs in a process of its own, spoken to in JSON lines.
class BrowserPeer : public QObject {
public:
    // Connections are made before the start, so no early output or error text goes unhandled. The
    // handlers run from the event loop, so the lists grow only while a test waits.
    BrowserPeer()
    {
        // Runs in the child before node is executed, and the setting survives the exec: if the
        // test crashes without reaching the destructor, the kernel kills node instead of leaving
        // it behind.
        process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        connect(&process, &QProcess::readyReadStandardOutput, this, [this] {
            while (process.canReadLine())
                lines << QJsonDocument::fromJson(process.readLine()).object();
        });
        connect(&process, &QProcess::readyReadStandardError, this, [this] { errors += process.readAllStandardError(); });
        process.start(QStringLiteral("node"), {QStringLiteral(NIDORA_BROWSER_PEER)});
    }
    // Closing its input asks the peer to end by itself. It gets 10 seconds before it is killed,
    // and the second wait reaps it so that QProcess is not destroyed with a running child.
    ~BrowserPeer() override
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }

    // Compact JSON escapes line breaks inside strings, so an SDP with many lines still travels as
    // one line and the added newline is the only separator.
    void write(const QJsonObject& line)
    {
        process.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    }
    // The lines printed so far that carry `key`.
    QList<QJsonValue> values(const QString& key) const
    {
        // Arrival order is kept, so an index into the result stays valid as more lines come in.
        QList<QJsonValue> found;
        for (const auto& line : lines)
            if (line.contains(key))
                found << line.value(key);
        return found;
    }
    QStringList messages() const
    {
        QStringList texts;
        for (const auto& value : values(QStringLiteral("message")))
            texts << value.toString();
        return texts;
    }

    QProcess process;
    // Append-only for the life of the process; callers use earlier counts as positions. A line
    // that is not a JSON object is stored as an empty one and matches no key.
    QList<QJsonObject> lines;
    QByteArray errors;
};

} // namespace

// The engine is shared by both rows, while each row gets its own browser process and peer
// connection. The helpers below write through browserPeer, so it must be set before any of them is
// called.
class BrowserDataChannelTest : public QObject {
    Q_OBJECT
    GstMediaEngine engine{loopbackOptions()};
    std::unique_ptr<BrowserPeer> browserPeer;
    // Our candidates wait until the browser has the description they belong to; the browser's
    // are fed in between negotiations.
    bool descriptionWritten = false;
    bool negotiating = false;
    QList<QJsonObject> heldCandidates;

    void handOver(const RtcIceCandidate& c)
    {
        const QJsonObject line{{"candidate", QJsonObject{{"candidate", c.candidate}, {"sdpMid", c.sdpMid},
                                                         {"sdpMLineIndex", c.sdpMLineIndex.value_or(0)}}}};
        if (descriptionWritten)
            browserPeer->write(line);
        else
            heldCandidates << line;
    }

    // The description goes out first, then the candidates held for it. Once the flag is set,
    // handOver() writes straight through.
    void writeDescription(const QJsonObject& line)
    {
        browserPeer->write(line);
        descriptionWritten = true;
        for (const auto& held : std::exchange(heldCandidates, {}))
            browserPeer->write(held);
    }

    // The next value the browser prints under `key`.
    QString nextFromBrowser(const QString& key, qsizetype before)
    {
        // The macro leaves its function with a plain return on failure, which a function returning
        // QString cannot do, hence the lambda. After a timeout the lookup below yields an empty
        // string, which callers must check. With one answer already printed, before is 1: this
        // waits for a second and returns index 1.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(browserPeer->values(key).size() > before, 30000); }();
        return browserPeer->values(key).value(before).toString();
    }

    // Offer (an ICE restart when asked) from the engine or from the browser, and the other's answer.
    void negotiate(RtcPeerConnection& pc, bool engineOffers, bool iceRestart)
    {
        // The waits below run the event loop, so the candidate timer can fire in the middle of a
        // negotiation; this flag makes it hold back. The guard clears it on every exit, including
        // a failed QVERIFY.
        negotiating = true;
        descriptionWritten = false;
        const auto done = qScopeGuard([this] { negotiating = false; });
        if (engineOffers) {
            const QVariantMap constraints = offerConstraints(iceRestart);
            const auto offer = QCoro::waitFor(pc.createOffer(constraints));
            QCoro::waitFor(pc.setLocalDescription(offer));
            // Counted before the offer is written, so that in a restart the answer from the first
            // round is not taken for the new one.
            const qsizetype answers = browserPeer->values(QStringLiteral("answer")).size();
            writeDescription({{"offer", offer.sdp}});
            const RtcSessionDescription answer{nextFromBrowser(QStringLiteral("answer"), answers), QStringLiteral("answer")};
            QVERIFY(!answer.sdp.isEmpty());
            QCoro::waitFor(pc.setRemoteDescription(answer));
            return;
        }
        const qsizetype offers = browserPeer->values(QStringLiteral("offer")).size();
        browserPeer->write({{"makeOffer", QJsonObject{{"iceRestart", iceRestart}}}});
        const RtcSessionDescription offer{nextFromBrowser(QStringLiteral("offer"), offers), QStringLiteral("offer")};
        QVERIFY(!offer.sdp.isEmpty());
        QCoro::waitFor(pc.setRemoteDescription(offer));
        const QVariantMap constraints = offerConstraints();
        const auto answer = QCoro::waitFor(pc.createAnswer(constraints));
        QCoro::waitFor(pc.setLocalDescription(answer));
        // Only now does the browser have our description, so candidates gathered since
        // setLocalDescription() were held until this point.
        writeDescription({{"answer", answer.sdp}});
    }

private slots:
    void initTestCase()
    {
        // A failure here keeps the test functions from running, so a missing tool shows as one
        // clear message and not as timeouts.
        for (const char* needed : {NIDORA_BROWSER_PEER, NIDORA_PLAYWRIGHT, "/usr/bin/chromium"})
            if (!QFileInfo::exists(QString::fromUtf8(needed)))
                QFAIL(qPrintable(QStringLiteral("missing %1 (scripts/setup installs Chromium and the web app's packages)").arg(needed)));
    }

    // Runs after failed rows too. The error text must be printed before the reset destroys it, and
    // the flag and held candidates must not leak into the next row's browser.
    void cleanup()
    {
        if (QTest::currentTestFailed() && browserPeer)
            qWarning().noquote() << "browser peer:" << browserPeer->errors;
        browserPeer.reset();
        descriptionWritten = false;
        heldCandidates.clear();
    }

    void textBothWaysAlsoAfterARestart_data()
    {
        QTest::addColumn<bool>("engineOffers");
        QTest::newRow("the engine offers") << true;
        QTest::newRow("the browser offers") << false;
    }

    void textBothWaysAlsoAfterARestart()
    {
        QFETCH(bool, engineOffers);
        browserPeer = std::make_unique<BrowserPeer>();
        BrowserPeer& browser = *browserPeer;
        const QVariantMap configuration = loopbackConfiguration();
        const auto pc = engine.openPeerConnection(configuration);
        const auto local = QCoro::waitFor(engine.getUserMedia(smallCameraAndMicrophone()));
        // When the browser offers, the engine adds no tracks and only receives.
        if (engineOffers) {
            for (const auto& track : local->getTracks())
                pc->addTrack(track, local);
        }
        std::shared_ptr<MediaStreamTrack> picture;
        connect(pc.get(), &RtcPeerConnection::track, this, [&picture](std::shared_ptr<MediaStreamTrack> t) { picture = t; });
        // Created before the first negotiation, so the channel already exists when the
        // descriptions are made.
        const auto channel = pc->createDataChannel(QStringLiteral("nidora-pairing"), 0);
        QStringList received;
        connect(channel.get(), &RtcDataChannel::message, this, [&received](QString text) { received << text; });
        // Counts over the whole test: 1 after the first negotiation, 2 after the restart.
        QSignalSpy opened(channel.get(), &RtcDataChannel::opened);
        connect(pc.get(), &RtcPeerConnection::iceCandidate, this, [this](RtcIceCandidate c) { handOver(c); });
        // The browser's candidates, once its answer is applied.
        qsizetype candidatesFed = 0;
        QTimer feeder;
        connect(&feeder, &QTimer::timeout, this, [&] {
            if (negotiating || !pc->remoteDescription())
                return;
            const auto candidates = browser.values(QStringLiteral("candidate"));
            // The position carries on across the restart. With 3 fed and 5 printed, this tick
            // feeds indexes 3 and 4.
            for (; candidatesFed < candidates.size(); ++candidatesFed) {
                const QJsonObject c = candidates[candidatesFed].toObject();
                const RtcIceCandidate candidate{c.value("candidate").toString(), c.value("sdpMid").toString(),
                                                c.value("sdpMLineIndex").toInt()};
                // Started but not awaited, since waiting here would nest an event loop inside the
                // timer's handler.
                QCoro::Task<void> added = pc->addIceCandidate(candidate);
                Q_UNUSED(added);
            }
        });
        feeder.start(50);

        negotiate(*pc, engineOffers, false);
        QTRY_VERIFY_WITH_TIMEOUT(opened.count() == 1 && !browser.values(QStringLiteral("open")).isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(received.contains(QStringLiteral("hello from the browser")), 10000);
        channel->send(QStringLiteral("{\"type\":\"proof\",\"proof\":\"ab12\"}"));
        QTRY_VERIFY_WITH_TIMEOUT(browser.messages().contains(QStringLiteral("{\"type\":\"proof\",\"proof\":\"ab12\"}")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(received.contains(QStringLiteral("echo: {\"type\":\"proof\",\"proof\":\"ab12\"}")), 10000);
        // What the browser's description names is what the engine reads as the peer's.
        const QString described = browser.values(engineOffers ? QStringLiteral("answer") : QStringLiteral("offer")).last().toString();
        QVERIFY(pc->remoteFingerprint());
        // A plain text comparison, so the engine must spell the fingerprint exactly as the SDP
        // does, letter case included.
        QVERIFY(described.contains(QStringLiteral("a=fingerprint:sha-256 ") + *pc->remoteFingerprint()));
        // The browser's picture arrives beside its channel.
        if (!engineOffers)
            QTRY_VERIFY_WITH_TIMEOUT(picture && picture->frameCount() > 5, 20000);

        // The rebuilt transport: a new certificate on our side, and the channel comes up on it.
        QSignalSpy closed(channel.get(), &RtcDataChannel::closed);
        // Taken before the restart, as the rebuilt transport replaces it.
        const auto before = pc->localFingerprint();
        negotiate(*pc, engineOffers, true);
        QVERIFY(pc->localFingerprint() != before);
        QTRY_VERIFY_WITH_TIMEOUT(opened.count() == 2, 30000);
        // The same channel object closes once and opens again, so the application can keep its
        // pointer and connections.
        QCOMPARE(closed.count(), 1);
        channel->send(QStringLiteral("after the restart"));
        QTRY_VERIFY_WITH_TIMEOUT(received.contains(QStringLiteral("echo: after the restart")), 10000);
    }
};

QTEST_MAIN(BrowserDataChannelTest)
#include "browser_data_channel_test.moc"
