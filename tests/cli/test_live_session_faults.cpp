// Faults in a live session, end to end: the real relay, camera station and viewer run as
// processes in a private network (FaultNetwork) whose links are cut and thinned, and whose
// programs are killed, while the test reads their JSON state lines.

#include "fault_network.h"
#include "frame_log_reader.h"
#include "media_link_counters.h"
#include "node_process.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

using Host = FaultNetwork::Host;
using Link = FaultNetwork::Link;

namespace {

constexpr const char* relayToken = "fault-test-token";
constexpr int connectTimeoutMs = 90000;
constexpr int repairTimeoutMs = 120000;
// Frames a viewer must decode to count as "frames flowing" (about two seconds of the pattern).
constexpr qint64 flowingFrames = 40;
// The log line of each restart attempt (QT_LOGGING_RULES turns the programs' debug log on).
const QString attemptLine = QStringLiteral("Reconnect attempt ");
// The viewer's log line of each answer it makes, and of each transport it rebuilds for one.
const QString answerLine = QStringLiteral("Parent mic attached for PTT (in answer)");
const QString answeringRebuildLine = QStringLiteral("ICE restart: rebuilding the answering side");
// Without incoming media for this long a side counts its connection as failed (the programs'
// --failed-after), so a repair begins well within a cut. Tests of faults that must not look like
// a dead link keep the programs' own value.
const QString quickFailure = QStringLiteral("2");

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace

class TestLiveSessionFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        try {
            m_network = std::make_unique<FaultNetwork>();
        } catch (const std::exception& error) {
            QFAIL(error.what());
        }
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        // NIDORA_FAULTS_TRANSCRIPTS=1 shows them after passing tests too.
        if (QTest::currentTestFailed() || qEnvironmentVariableIsSet("NIDORA_FAULTS_TRANSCRIPTS")) {
            for (const auto& node : m_nodes)
                qInfo().noquote() << node->transcript();
        }
        // Every program ends (SIGKILL) before its network goes.
        while (!m_nodes.empty())
            m_nodes.pop_back();
        m_relay = m_station = m_viewer = nullptr;
        m_failedAfter.clear();
        m_noisePicture = false;
        m_frameLog.clear();
        m_network.reset();
        m_dir.reset();
    }

    // The link between station and viewer goes dead for twenty seconds while the relay stays
    // reachable, and each side counts it as failed after two: both repair with restart attempts
    // during the cut (each a single offer, answered on a rebuilt transport), and the session
    // comes back with nobody touching anything.
    void linkCutHealsByItself()
    {
        m_failedAfter = quickFailure;
        QVERIFY(startSession());
        const std::size_t stationFrom = m_station->mark();
        const std::size_t viewerFrom = m_viewer->mark();
        const qsizetype stationAttempts = m_station->logLines(attemptLine).size();
        const qsizetype viewerAttempts = m_viewer->logLines(attemptLine).size();
        const qsizetype answers = m_viewer->logLines(answerLine).size();
        const qsizetype rebuilds = m_viewer->logLines(answeringRebuildLine).size();
        QElapsedTimer cut;
        cut.start();
        m_network->cut(Link::media);

        // A restart attempt shows as a new offer after "reconnecting": the station's own ICE
        // restart, or its answer to the viewer joining again.
        const auto attempted = [](const QStringList& statuses) {
            const qsizetype reconnecting = statuses.indexOf(QStringLiteral("reconnecting"));
            return reconnecting >= 0 && statuses.indexOf(QStringLiteral("negotiating"), reconnecting) > reconnecting;
        };
        QVERIFY2(waitUntil([&] { return attempted(m_station->textsSince(stationFrom, "status")); }, repairTimeoutMs),
                 "the station made no restart attempt while the link was down");
        QVERIFY2(waitUntil([&] { return attempted(m_viewer->textsSince(viewerFrom, "status")); }, repairTimeoutMs),
                 "the viewer took no restart offer while the link was down");
        // Each side's own back-off ran: the station offers anew, the viewer joins again.
        QVERIFY2(waitUntil([&] { return m_station->logLines(attemptLine).size() > stationAttempts; }, repairTimeoutMs),
                 "the station's back-off ran no attempt while the link was down");
        QVERIFY2(waitUntil([&] { return m_viewer->logLines(attemptLine).size() > viewerAttempts; }, repairTimeoutMs),
                 "the viewer's back-off ran no attempt while the link was down");
        const qint64 left = longCutMs - cut.elapsed();
        if (left > 0)
            QTest::qWait(int(left));
        // Every offer of the repair was a restart that the viewer answered on a new transport:
        // none crossed another on the same one.
        const qsizetype answered = m_viewer->logLines(answerLine).size() - answers;
        QVERIFY(answered > 0);
        QCOMPARE(answered, m_viewer->logLines(answeringRebuildLine).size() - rebuilds);
        const qint64 framesAtHeal = m_viewer->lastNumber("framesDecoded");
        m_network->heal(Link::media);

        QVERIFY2(waitUntil([&] { return sessionUp(framesAtHeal + flowingFrames); }, repairTimeoutMs),
                 "the session did not come back after the link healed");
        qInfo().noquote() << "station:" << m_station->logLines(attemptLine).mid(stationAttempts).join(QStringLiteral("; "));
        qInfo().noquote() << "viewer:" << m_viewer->logLines(attemptLine).mid(viewerAttempts).join(QStringLiteral("; "));
        QCOMPARE(m_viewer->lastText("path"), QStringLiteral("LAN"));
        QCOMPARE(m_station->lastText("path"), QStringLiteral("LAN"));
        QVERIFY2(!m_viewer->textsSince(viewerFrom, "status").contains(QStringLiteral("error")), "the viewer showed an error");
        QVERIFY2(!m_station->textsSince(stationFrom, "status").contains(QStringLiteral("error")), "the station showed an error");
    }

    // The same twenty seconds with the programs' own patience (a browser's): the link is back
    // before either side gives up on it, so frames carry on over the transport they had, with no
    // restart and nothing shown but the frames stopping for a while.
    void linkCutShorterThanPatienceNeedsNoRestart()
    {
        QVERIFY(startSession());
        const std::size_t stationFrom = m_station->mark();
        const std::size_t viewerFrom = m_viewer->mark();
        const qsizetype stationAttempts = m_station->logLines(attemptLine).size();
        const qsizetype viewerAttempts = m_viewer->logLines(attemptLine).size();
        m_network->cut(Link::media);
        QTest::qWait(longCutMs);
        const qint64 framesAtHeal = m_viewer->lastNumber("framesDecoded");
        m_network->heal(Link::media);

        QVERIFY2(waitUntil([&] { return sessionUp(framesAtHeal + flowingFrames); }, repairTimeoutMs),
                 "frames did not come back after the link healed");
        QCOMPARE(m_station->logLines(attemptLine).size(), stationAttempts);
        QCOMPARE(m_viewer->logLines(attemptLine).size(), viewerAttempts);
        QCOMPARE(m_viewer->textsSince(viewerFrom, "status"), QStringList{QStringLiteral("connected")});
        QCOMPARE(m_station->textsSince(stationFrom, "status"), QStringList{QStringLiteral("connected")});
    }

    void browserViewerThroughALongCut_data()
    {
        QTest::addColumn<bool>("restarts");
        // The station gives up on the silent link after two seconds and restarts during the cut.
        QTest::newRow("restarted") << true;
        // The station's own patience outlasts the cut: the old transport carries on.
        QTest::newRow("patient") << false;
    }

    // A Chromium viewer through a twenty-second cut. When the station repairs with restarts,
    // each comes with a new DTLS certificate, so the browser, which would keep its DTLS session
    // across an ICE restart with the old fingerprint, shakes hands anew with the rebuilt side.
    // Either way frames come back once the link does.
    void browserViewerThroughALongCut()
    {
        QFETCH(bool, restarts);
        if (restarts)
            m_failedAfter = quickFailure;
        QVERIFY(startRelay());
        QVERIFY(startStation());
        QVERIFY(startBrowserViewer(m_pin));
        QVERIFY2(waitUntil([&] { return sessionUp(flowingFrames); }, connectTimeoutMs), "the browser viewer never showed frames");
        const qsizetype stationAttempts = m_station->logLines(attemptLine).size();
        const qint64 offersBefore = m_viewer->lastNumber("offers");
        const qint64 fingerprintsBefore = m_viewer->lastNumber("fingerprints");
        QElapsedTimer cut;
        cut.start();
        m_network->cut(Link::media);
        if (restarts) {
            QVERIFY2(waitUntil([&] { return m_station->logLines(attemptLine).size() > stationAttempts; }, repairTimeoutMs),
                     "the station made no restart attempt while the link was down");
            QVERIFY2(waitUntil([&] { return m_viewer->lastNumber("offers") > offersBefore; }, repairTimeoutMs),
                     "the browser got no restart offer while the link was down");
        }
        const qint64 left = longCutMs - cut.elapsed();
        if (left > 0)
            QTest::qWait(int(left));
        // Every restart offer brought a certificate of its own.
        QCOMPARE(m_viewer->lastNumber("fingerprints") - fingerprintsBefore, m_viewer->lastNumber("offers") - offersBefore);
        const qint64 framesAtHeal = m_viewer->lastNumber("framesDecoded");
        m_network->heal(Link::media);
        QVERIFY2(waitUntil([&] { return sessionUp(framesAtHeal + flowingFrames); }, repairTimeoutMs),
                 "the browser viewer got no frames after the link healed");
        if (!restarts) {
            QCOMPARE(m_station->logLines(attemptLine).size(), stationAttempts);
            QCOMPARE(m_viewer->lastNumber("offers"), offersBefore);
        }
    }

    void packetLossStillShowsFrames_data()
    {
        QTest::addColumn<bool>("fromTheStart");
        QTest::newRow("mid-session") << false;
        QTest::newRow("from-the-start") << true;
    }

    // A third of the media packets lost in each direction, on an established session or from
    // the first offer on: pictures come, keep coming, and nobody gives up on the connection.
    // From the start, the handshake packets are thinned too, though less: a DTLS flight travels
    // as six to eight small datagrams that must all arrive, so at a third lost the handshake
    // takes anywhere up to minutes, which says nothing about the session code. Its
    // retransmissions back off to seconds apart and a session may still restart once before
    // its first picture: judged from that picture on.
    void packetLossStillShowsFrames()
    {
        QFETCH(bool, fromTheStart);
        if (fromTheStart) {
            QVERIFY(startRelay());
            QVERIFY(startStation());
            m_network->loseMedia(Link::media, lossPercent, handshakeLossPercent);
            QVERIFY(startViewer(m_pin));
            QVERIFY2(waitUntil([&] { return sessionUp(1); }, connectTimeoutMs),
                     "no picture came through the lossy link");
        } else {
            QVERIFY(startSession());
            m_network->lose(Link::media, lossPercent);
        }
        const std::size_t viewerFrom = m_viewer->mark();
        const std::size_t stationFrom = m_station->mark();

        // Two windows in a row, so the frames are decoded under loss and do not stop.
        for (int window = 0; window < 2; ++window) {
            const qint64 before = m_viewer->lastNumber("framesDecoded");
            QVERIFY2(waitUntil([&] { return m_viewer->lastNumber("framesDecoded") >= before + 2 * flowingFrames; }, repairTimeoutMs),
                     qPrintable(QStringLiteral("frames stopped under loss at %1").arg(before)));
        }
        QCOMPARE(m_viewer->textsSince(viewerFrom, "status"), QStringList{QStringLiteral("connected")});
        QCOMPARE(m_station->textsSince(stationFrom, "status"), QStringList{QStringLiteral("connected")});
        QVERIFY2(m_viewer->lastNumber("freezes") >= 0, "the viewer's state lines carry no freeze count");
    }

    // A link that turns lossy (10 % in each direction, random) under a running session: the loss
    // is the path's, not the station's doing, so sending less would not help. Retransmissions
    // repair it and the picture stays at the size the viewer asked for, frame after frame.
    void randomLossKeepsTheRequestedPictureSize()
    {
        QVERIFY(startSession());
        m_viewer->write("quality high");
        const QString requested = QStringLiteral("1280x720");
        QVERIFY2(waitUntil([&] { return m_viewer->lastText("videoSize") == requested; }, repairTimeoutMs),
                 qPrintable(QStringLiteral("the picture never reached %1: %2").arg(requested, m_viewer->lastText("videoSize"))));
        const qint64 before = m_viewer->lastNumber("framesDecoded");
        const std::size_t viewerFrom = m_viewer->mark();
        m_network->lose(Link::media, randomLossPercent);
        // Long enough for a rule that takes steady loss for congestion to have stepped the
        // picture down several times.
        QVERIFY2(waitUntil([&] { return m_viewer->lastNumber("framesDecoded") >= before + 6 * flowingFrames; }, repairTimeoutMs),
                 "frames stopped under loss");
        QCOMPARE(m_viewer->textsSince(viewerFrom, "videoSize"), QStringList{requested});
        QCOMPARE(m_viewer->textsSince(viewerFrom, "status"), QStringList{QStringLiteral("connected")});
    }

    // A 1 Mbit/s line with 40 ms of delay each way, the viewer asking for the high quality (more
    // than the line carries): the station's congestion control brings what it sends below the
    // line rate, and the picture keeps coming.
    void slowLinkSettlesBelowItsRate()
    {
        m_noisePicture = true;
        QVERIFY(startSession());
        m_viewer->write("quality high");
        int lastRate = -1;
        QVERIFY2(waitUntil([&] { return (lastRate = stationSendKbit()) > slowLinkKbit; }, repairTimeoutMs),
                 qPrintable(QStringLiteral("the station never sent more than the slow link carries (%1 kbit/s), so the "
                                           "case proves nothing").arg(lastRate)));
        m_network->shape({.delayMs = 40, .kbitPerSecond = slowLinkKbit});
        QVERIFY2(waitUntil([&] { return (lastRate = stationSendKbit()) < slowLinkKbit; }, repairTimeoutMs),
                 qPrintable(QStringLiteral("the station still sends %1 kbit/s").arg(lastRate)));
        const qint64 before = m_viewer->lastNumber("framesDecoded");
        QVERIFY2(waitUntil([&] { return m_viewer->lastNumber("framesDecoded") >= before + flowingFrames; }, repairTimeoutMs),
                 "frames stopped on the slow link");
        QVERIFY2(m_viewer->lastNumber("freezes") >= 0, "the viewer's state lines carry no freeze count");
    }

    // The same line from the first offer on, the viewer asking for the high quality at once: once
    // the picture has had its five seconds to settle, no two frames it shows are more than a
    // second apart. The frames carry their capture time, which must survive the starved encoder
    // in most of them.
    void slowLinkShowsNoStallOnceSettled()
    {
        m_noisePicture = true;
        m_frameLog = m_dir->filePath(QStringLiteral("frames.jsonl"));
        m_network->shape({.delayMs = 40, .kbitPerSecond = slowLinkKbit, .queueBytes = slowLinkQueueBytes});
        QVERIFY(startRelay());
        QVERIFY(startStation());
        QVERIFY(startViewer(m_pin));
        m_viewer->write("quality high");
        std::vector<ShownFrame> frames;
        QVERIFY2(waitUntil([&] { return !(frames = readFrameLog(m_frameLog)).empty(); }, connectTimeoutMs),
                 "no frame reached the viewer");
        const qint64 settledAt = frames.front().shownMs + settleAllowanceMs;
        const auto shownSince = [&](qint64 fromMs) {
            return std::count_if(frames.begin(), frames.end(), [&](const ShownFrame& f) { return f.shownMs >= fromMs; });
        };
        QVERIFY2(waitUntil([&] {
                     frames = readFrameLog(m_frameLog);
                     return shownSince(settledAt) >= settledFrames;
                 }, repairTimeoutMs),
                 qPrintable(QStringLiteral("%1 frames after settling").arg(shownSince(settledAt))));
        const qint64 longest = longestGapMs(frames, settledAt);
        QVERIFY2(longest <= longestStallMs, qPrintable(QStringLiteral("a stall of %1 ms after settling").arg(longest)));
        // A starved encoder may blur a few stamps; one that does not carry them blurs all.
        const auto legible = std::count_if(frames.begin(), frames.end(),
                                           [&](const ShownFrame& f) { return f.shownMs >= settledAt && f.latencyMs.has_value(); });
        QVERIFY2(legible * 2 >= shownSince(settledAt),
                 qPrintable(QStringLiteral("%1 of %2 frames after settling carried a legible capture time").arg(legible).arg(shownSince(settledAt))));
    }

    // The same line from the first offer on, with Chromium as the viewer at the station's own
    // quality (more than the line carries). The browser asks for every lost packet again each
    // round trip: answering all of that must not flood the line. The station comes below the line
    // rate, stays there, and the browser's frames keep coming.
    void slowLinkSettlesBelowItsRateForABrowserViewer()
    {
        m_noisePicture = true;
        m_network->shape({.delayMs = 40, .kbitPerSecond = slowLinkKbit, .queueBytes = slowLinkQueueBytes});
        QVERIFY(startRelay());
        QVERIFY(startStation());
        QVERIFY(startBrowserViewer(m_pin));
        QVERIFY2(waitUntil([&] { return sessionUp(flowingFrames); }, connectTimeoutMs), "the browser viewer never showed frames");
        int lastRate = -1;
        QVERIFY2(waitUntil([&] { return (lastRate = stationSendKbit()) < slowLinkKbit; }, repairTimeoutMs),
                 qPrintable(QStringLiteral("the station still sends %1 kbit/s").arg(lastRate)));
        const qint64 before = m_viewer->lastNumber("framesDecoded");
        QVERIFY2(waitUntil([&] { return m_viewer->lastNumber("framesDecoded") >= before + settledFrames; }, repairTimeoutMs),
                 qPrintable(QStringLiteral("%1 frames on the slow link").arg(m_viewer->lastNumber("framesDecoded") - before)));
        lastRate = stationSendKbit();
        QVERIFY2(lastRate < slowLinkKbit, qPrintable(QStringLiteral("the station went back to %1 kbit/s").arg(lastRate)));
    }

    // The relay dies without a word and comes back on the same port and data folder: media
    // never needed it, and signaling carries on once it is back.
    void relayRestartKeepsTheSession()
    {
        QVERIFY(startSession());
        const std::size_t stationFrom = m_station->mark();
        const std::size_t viewerFrom = m_viewer->mark();

        m_relay->kill();
        const qint64 framesAtKill = m_viewer->lastNumber("framesDecoded");
        QVERIFY2(waitUntil([&] { return m_viewer->lastNumber("framesDecoded") >= framesAtKill + flowingFrames; }, repairTimeoutMs),
                 "frames stopped while the relay was down");

        QVERIFY(startRelay(m_relayPort));
        // Both clients are back once their polls reach the new process; a control sent before
        // the station's poll has taken it back into the room would reach nobody.
        QVERIFY2(waitUntil([&] { return relayClients().size() >= 2; }, repairTimeoutMs),
                 qPrintable(QStringLiteral("clients on the new relay: ") + relayClients().join(QLatin1Char(' '))));
        m_viewer->write("mode black");
        QVERIFY2(waitUntil([&] { return m_station->lastText("displayMode") == QLatin1String("black"); }, repairTimeoutMs),
                 "the station never got the control sent after the restart");
        // A viewer shows its own mode change at once, but a camera switch only once the station
        // announces it: that proves the way back.
        m_viewer->write("switch");
        QVERIFY2(waitUntil([&] { return m_station->lastText("facing") == QLatin1String("front"); }, repairTimeoutMs),
                 "the station never got the camera switch");
        QVERIFY2(waitUntil([&] { return m_viewer->lastText("facing") == QLatin1String("front"); }, repairTimeoutMs),
                 "the viewer never heard the station's announcement");
        QCOMPARE(m_viewer->lastText("displayMode"), QStringLiteral("black"));

        const qint64 framesAfter = m_viewer->lastNumber("framesDecoded");
        QVERIFY2(waitUntil([&] { return m_viewer->lastNumber("framesDecoded") >= framesAfter + flowingFrames; }, repairTimeoutMs),
                 "frames stopped after the relay came back");
        QCOMPARE(m_viewer->textsSince(viewerFrom, "status"), QStringList{QStringLiteral("connected")});
        QCOMPARE(m_station->textsSince(stationFrom, "status"), QStringList{QStringLiteral("connected")});
    }

    void vanishedStationIsReplaced_data()
    {
        QTest::addColumn<QStringList>("relayArguments");
        QTest::addColumn<int>("forgetMs");
        // The relay forgets the dead station (after 5 s, instead of its usual minute) before the
        // new one comes: the room is empty of stations for a while. Polls are held shorter so
        // live peers stay well inside the timeout.
        QTest::newRow("forgotten") << QStringList{QStringLiteral("--poll-hold"), QStringLiteral("2"), QStringLiteral("--peer-timeout"),
                                                  QStringLiteral("5")}
                                   << 5000 + 2000;
        // The relay's usual minute: the dead station's entry lingers while the new one joins, and
        // every repair attempt of the viewer (joining again) hears of it.
        QTest::newRow("remembered") << QStringList{} << 0;
    }

    // The station vanishes (SIGKILL): the viewer keeps trying, and the station device started
    // again on the same PIN (remembering its viewer, who proves itself) is picked up by itself.
    void vanishedStationIsReplaced()
    {
        QFETCH(QStringList, relayArguments);
        QFETCH(int, forgetMs);
        m_failedAfter = quickFailure;
        QVERIFY(startSession(relayArguments));
        const std::size_t viewerFrom = m_viewer->mark();

        const qsizetype viewerAttempts = m_viewer->logLines(attemptLine).size();
        m_station->kill();
        const qint64 framesAtKill = m_viewer->lastNumber("framesDecoded");
        QVERIFY2(waitUntil([&] { return m_viewer->lastText("status") == QLatin1String("reconnecting"); }, repairTimeoutMs),
                 "the viewer did not notice the station was gone");
        // The new station comes after the viewer has tried at least once on its own.
        QVERIFY2(waitUntil([&] { return m_viewer->logLines(attemptLine).size() > viewerAttempts; }, repairTimeoutMs),
                 "the viewer made no repair attempt");
        if (forgetMs > 0)
            QTest::qWait(forgetMs);

        QVERIFY(startStation(m_pin, true));
        QVERIFY2(waitUntil([&] { return sessionUp(framesAtKill + flowingFrames); }, repairTimeoutMs),
                 "the viewer did not pick up the new station");
        QVERIFY2(!m_viewer->textsSince(viewerFrom, "status").contains(QStringLiteral("error")), "the viewer showed an error");
    }

private:
    static constexpr int longCutMs = 20000;
    static constexpr int slowLinkKbit = 1000;
    static constexpr int slowLinkQueueBytes = 64000; // about half a second of the line, as DSL and mobile links buffer
    static constexpr qint64 settleAllowanceMs = 5000;
    static constexpr qint64 settledFrames = 240; // ten seconds of the picture at full rate
    static constexpr qint64 longestStallMs = 1000;
    static constexpr int rateWindowMs = 2000;

    // What the station sends towards the viewer, kbit/s over the next window (the test waits it
    // out while the programs run).
    static int stationSendKbit()
    {
        const qint64 before = stationMediaBytesSent();
        QElapsedTimer window;
        window.start();
        QTest::qWait(rateWindowMs);
        const qint64 after = stationMediaBytesSent();
        if (before < 0 || after < 0)
            return -1;
        return int((after - before) * 8 / qMax<qint64>(1, window.elapsed()));
    }
    static constexpr int lossPercent = 30;
    static constexpr int handshakeLossPercent = 10;
    static constexpr int randomLossPercent = 10;

    QProcessEnvironment environment(const QString& home) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NIDORA_RELAY_TOKEN"), QLatin1String(relayToken));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("nidora.*.debug=true"));
        environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time hh:mm:ss.zzz} %{category} %{message}"));
        return environment;
    }

    // `homeLabel`: the app data of an earlier node (the same device started again); none: its own.
    NodeProcess* start(const QString& label, Host host, const QString& program, const QStringList& arguments,
                       const QString& homeLabel = {})
    {
        const QString home = m_dir->filePath(homeLabel.isEmpty() ? label : homeLabel);
        const QStringList commandLine = FaultNetwork::command(host, program, arguments);
        m_nodes.push_back(std::make_unique<NodeProcess>(label, FaultNetwork::launcher(), commandLine, environment(home)));
        return m_nodes.back().get();
    }

    QString relayUrl() const
    {
        return QStringLiteral("http://%1:%2/signal.php").arg(FaultNetwork::relayAddress()).arg(m_relayPort);
    }

    // A relay in its namespace; on the port of the previous one (and its data folder) when given.
    [[nodiscard]] bool startRelay(std::optional<int> port = std::nullopt, const QStringList& extraArguments = {})
    {
        if (!port)
            m_relayArguments = extraArguments;
        m_relay = start(QStringLiteral("relay-%1").arg(m_nodes.size()), Host::relay, QStringLiteral(NIDORA_RELAY_BINARY),
                        QStringList{QStringLiteral("--address"), FaultNetwork::relayAddress(), QStringLiteral("--port"),
                                    QString::number(port.value_or(0)), QStringLiteral("--data-dir"), m_dir->filePath(QStringLiteral("relay-data"))}
                            + m_relayArguments);
        const auto listening = [this] {
            for (const auto& line : m_relay->lines()) {
                if (line.value("event", "") == "listening")
                    return line.value("port", 0);
            }
            return 0;
        };
        if (!waitUntil([&] { return listening() != 0 || !m_relay->running(); }, connectTimeoutMs) || listening() == 0) {
            qWarning("the relay did not start listening");
            return false;
        }
        m_relayPort = listening();
        return true;
    }

    QStringList sessionArguments(Host host) const
    {
        QStringList arguments{QStringLiteral("--relay"), relayUrl(), QStringLiteral("--ice-address"), FaultNetwork::mediaAddress(host),
                              QStringLiteral("--no-sound-output")};
        if (!m_failedAfter.isEmpty())
            arguments << QStringLiteral("--failed-after") << m_failedAfter;
        return arguments;
    }

    // A camera station in the station's namespace; keeps the PIN it opened.
    // `again`: the station device started before comes back (with what it remembers).
    [[nodiscard]] bool startStation(std::optional<QString> pin = std::nullopt, bool again = false)
    {
        QStringList arguments{QStringLiteral("camera"), QStringLiteral("--open")};
        if (m_noisePicture)
            arguments << QStringLiteral("--source") << QStringLiteral("noise");
        if (!m_frameLog.isEmpty())
            arguments << QStringLiteral("--stamp-capture-time");
        if (pin)
            arguments << QStringLiteral("--pin") << *pin;
        const QString label = QStringLiteral("station-%1").arg(m_nodes.size());
        m_station = start(label, Host::station, QStringLiteral(NIDORA_CLI_BINARY), arguments + sessionArguments(Host::station),
                          again ? m_stationHome : QString());
        if (!again)
            m_stationHome = label;
        if (!waitUntil([&] { return !m_station->lastText("pin").isEmpty() || !m_station->running(); }, connectTimeoutMs)
            || m_station->lastText("pin").isEmpty()) {
            qWarning("the station did not open its room");
            return false;
        }
        m_pin = m_station->lastText("pin");
        return !pin || m_pin == *pin;
    }

    // Chromium as the viewer, in the viewer's namespace, with the driver that speaks the relay
    // protocol for it; it prints state lines as the command-line viewer does.
    [[nodiscard]] bool startBrowserViewer(const QString& pin)
    {
        for (const char* needed : {NIDORA_BROWSER_VIEWER, NIDORA_PLAYWRIGHT, "/usr/bin/chromium"}) {
            if (!QFileInfo::exists(QString::fromUtf8(needed))) {
                qWarning("missing %s (scripts/setup installs Chromium and the web app's packages)", needed);
                return false;
            }
        }
        m_viewer = start(QStringLiteral("browser-viewer-%1").arg(m_nodes.size()), Host::viewer, QStringLiteral("node"),
                         {QStringLiteral(NIDORA_BROWSER_VIEWER), QStringLiteral("--relay"),
                          relayUrl() + QStringLiteral("?token=") + QLatin1String(relayToken), QStringLiteral("--pin"), pin});
        return true;
    }

    [[nodiscard]] bool startViewer(const QString& pin)
    {
        m_viewer = start(QStringLiteral("viewer-%1").arg(m_nodes.size()), Host::viewer, QStringLiteral(NIDORA_CLI_BINARY),
                         QStringList{QStringLiteral("viewer"), QStringLiteral("--pin"), pin} + sessionArguments(Host::viewer)
                             + (m_frameLog.isEmpty() ? QStringList{} : QStringList{QStringLiteral("--frame-log"), m_frameLog}));
        return true;
    }

    // Relay, station and viewer, connected with frames flowing.
    [[nodiscard]] bool startSession(const QStringList& relayArguments = {})
    {
        if (!startRelay(std::nullopt, relayArguments) || !startStation() || !startViewer(m_pin))
            return false;
        if (!waitUntil([&] { return sessionUp(flowingFrames); }, connectTimeoutMs)) {
            qWarning("the session never came up");
            return false;
        }
        return true;
    }

    // Both sides connected to each other and the viewer past `frames` decoded frames.
    bool sessionUp(qint64 frames) const
    {
        return m_viewer->lastText("status") == QLatin1String("connected") && m_viewer->lastNumber("framesDecoded") >= frames
               && m_station->lastText("status") == QLatin1String("connected") && m_station->lastNumber("viewers") == 1;
    }

    // Addresses with a connection established to the relay's port.
    QStringList relayClients() const
    {
        QProcess ss;
        ss.start(QStringLiteral("ss"), {QStringLiteral("-N"), FaultNetwork::name(Host::relay), QStringLiteral("-Htn"), QStringLiteral("state"),
                                        QStringLiteral("established"), QStringLiteral("( sport = :%1 )").arg(m_relayPort)});
        ss.waitForFinished(10000);
        QStringList clients;
        for (const QString& row : QString::fromUtf8(ss.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList columns = row.simplified().split(QLatin1Char(' '));
            const QString client = columns.value(3).section(QLatin1Char(':'), 0, 0);
            if (!client.isEmpty() && !clients.contains(client))
                clients << client;
        }
        return clients;
    }

    std::unique_ptr<FaultNetwork> m_network;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<NodeProcess>> m_nodes; // in start order
    NodeProcess* m_relay = nullptr;
    NodeProcess* m_station = nullptr;
    NodeProcess* m_viewer = nullptr;
    QStringList m_relayArguments;
    QString m_failedAfter; // the programs' --failed-after; empty: their own
    bool m_noisePicture = false; // the station sends noise (every bit it may), not the ball
    QString m_frameLog; // the viewer's --frame-log, the station stamping its capture times; empty: neither
    int m_relayPort = 0;
    QString m_pin;
    QString m_stationHome; // the label of the station device's first start, whose app data it keeps
};

int main(int argc, char** argv)
{
    FaultNetwork::enterPrivateNamespaces(argc, argv);
    QCoreApplication app(argc, argv);
    TestLiveSessionFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_live_session_faults.moc"
