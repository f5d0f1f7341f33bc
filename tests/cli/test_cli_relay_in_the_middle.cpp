// A relay that cannot be trusted, over the real engine: one that swaps the fingerprints in the
// descriptions is caught, a guessed PIN gets nothing from the station, and peers of the plain
// protocol still work, unverified.

#include "live_cli_process.h"
#include "relay_process.h"
#include "rewriting_relay_proxy.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

constexpr int sessionMs = 30000;

QStringList viewerOf(const QString& pin, QStringList more = {})
{
    return QStringList{QStringLiteral("viewer"), QStringLiteral("--pin"), pin} + more;
}

bool hasPendingViewer(LiveCliProcess& camera)
{
    return camera.last().value("pendingViewer", nlohmann::json()).is_object();
}

// The proxy lives on this thread: wait with its events running, not blocked in waitForFinished.
bool ended(LiveCliProcess& process)
{
    return QTest::qWaitFor([&] { return process.process().state() == QProcess::NotRunning; }, 2 * sessionMs);
}

void stop(LiveCliProcess& process)
{
    ::kill(pid_t(process.process().processId()), SIGTERM);
    QVERIFY(ended(process));
}

// Polls held briefly, so a window of many relay answers passes quickly.
const QStringList briefPolls{QStringLiteral("--poll-hold"), QStringLiteral("0.5")};

// The relay's answers as the proxy carries them: how many, and what the station sent in them.
struct Carried
{
    int answers = 0;
    QMap<QString, int> fromStation; // message type → count

    void tally(const QByteArray& body)
    {
        ++answers;
        const auto json = nlohmann::json::parse(body.toStdString(), nullptr, false);
        if (!json.is_object() || !json.contains("messages") || !json["messages"].is_array())
            return;
        for (const auto& message : json["messages"]) {
            if (message.is_object() && message.value("fromRole", "") == "baby")
                ++fromStation[QString::fromStdString(message.value("type", ""))];
        }
    }
};

// The proxy's endpoint for --relay: the CLI takes its token from the environment.
QString relayUrl(const RewritingRelayProxy& proxy)
{
    return proxy.endpoint().adjusted(QUrl::RemoveQuery).toString();
}

} // namespace

class TestCliRelayInTheMiddle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRelayRewritingFingerprintsIsCaught()
    {
        RelayProcess relay(briefPolls);
        Carried carried;
        bool rewriting = false;
        RewritingRelayProxy proxy(relay.endpoint(), [&](QByteArray body) {
            carried.tally(body);
            return rewriting ? RewritingRelayProxy::ownFingerprints(body) : body;
        });
        QTemporaryDir viewerHome;
        LiveCliProcess camera({QStringLiteral("camera")}, relayUrl(proxy));
        QTRY_VERIFY_WITH_TIMEOUT(camera.field("pin").size() == 6, sessionMs);
        const QString pin = camera.field("pin");
        {
            LiveCliProcess viewer(viewerOf(pin), relayUrl(proxy), LiveCliProcess::Sound::off, viewerHome.path());
            QTRY_VERIFY_WITH_TIMEOUT(hasPendingViewer(camera), sessionMs);
            camera.write("allow");
            QTRY_COMPARE_WITH_TIMEOUT(viewer.field("verification"), QStringLiteral("verified"), sessionMs);
            QTRY_COMPARE_WITH_TIMEOUT(camera.field("rememberedViewers"), QStringLiteral("1"), sessionMs);
            viewer.process().closeWriteChannel();
            QVERIFY(ended(viewer));
        }
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("viewers"), QStringLiteral("0"), sessionMs);

        rewriting = true;
        const auto cameraFrom = camera.mark();
        LiveCliProcess viewer(viewerOf(pin), relayUrl(proxy), LiveCliProcess::Sound::off, viewerHome.path());
        QVERIFY(ended(viewer));
        QCOMPARE(viewer.process().exitCode(), 1);
        QVERIFY(proxy.rewritten() > 0);
        QCOMPARE(viewer.field("notice"), QStringLiteral("Camera identity check failed"));
        QVERIFY2(viewer.errors().contains(QStringLiteral("camera on PIN %1: Camera identity check failed").arg(pin)),
                 qPrintable(viewer.errors()));
        QCOMPARE(viewer.last().value("lastEvent", nlohmann::json()).value("kind", ""), std::string("identityCheckFailed"));
        for (const auto& line : viewer.lines())
            QCOMPARE(line.value("framesDecoded", qint64(-1)), qint64(0));
        QTRY_VERIFY_WITH_TIMEOUT(camera.seen(cameraFrom, "identityCheckFailed", QStringLiteral("true")), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("viewers"), QStringLiteral("0"), sessionMs);

        // No restart follows: the station offers nothing more while the relay answers its polls.
        const int offers = carried.fromStation.value(QStringLiteral("offer"));
        QVERIFY(offers > 0);
        const int answers = carried.answers;
        QTRY_VERIFY_WITH_TIMEOUT(carried.answers >= answers + 10, sessionMs);
        QCOMPARE(carried.fromStation.value(QStringLiteral("offer")), offers);
        QCOMPARE(camera.field("rememberedViewers"), QStringLiteral("1"));
        stop(camera);
    }

    // A viewer with the PIN that nobody on the station let in: the station sends it its presence
    // and the question, never an offer or a candidate, so no media can flow.
    void aGuessedPinGetsNothingFromTheStation()
    {
        RelayProcess relay(briefPolls);
        Carried carried;
        RewritingRelayProxy proxy(relay.endpoint(), [&](QByteArray body) {
            carried.tally(body);
            return body;
        });
        LiveCliProcess camera({QStringLiteral("camera")}, relayUrl(proxy));
        QTRY_VERIFY_WITH_TIMEOUT(camera.field("pin").size() == 6, sessionMs);
        LiveCliProcess guesser(viewerOf(camera.field("pin")), relayUrl(proxy));
        QTRY_VERIFY_WITH_TIMEOUT(hasPendingViewer(camera), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(guesser.field("admission"), QStringLiteral("asking"), sessionMs);

        const int answers = carried.answers;
        QTRY_VERIFY_WITH_TIMEOUT(carried.answers >= answers + 20, sessionMs);
        const QStringList sent = carried.fromStation.keys();
        QVERIFY2(QSet<QString>(sent.begin(), sent.end()) == QSet<QString>({QStringLiteral("ready"), QStringLiteral("admission")}),
                 qPrintable(sent.join(u',')));
        QCOMPARE(guesser.frames(), qint64(0));
        QVERIFY(guesser.field("status") != QStringLiteral("connected"));
        QCOMPARE(camera.field("viewers"), QStringLiteral("0"));
        stop(camera);
    }

    // A peer that never pairs is let in as before and works, but nothing is remembered and a
    // viewer shows its station as not verified.
    void aPlainProtocolPeerWorksUnverified_data()
    {
        QTest::addColumn<bool>("plainViewer");
        QTest::newRow("plain viewer, let in by the station's yes") << true;
        QTest::newRow("plain station") << false;
    }
    void aPlainProtocolPeerWorksUnverified()
    {
        QFETCH(bool, plainViewer);
        const QStringList plain{QStringLiteral("--plain-protocol")};
        RelayProcess relay;
        LiveCliProcess camera(QStringList{QStringLiteral("camera")} + (plainViewer ? QStringList() : plain), relay.baseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(camera.field("pin").size() == 6, sessionMs);
        LiveCliProcess viewer(viewerOf(camera.field("pin"), plainViewer ? plain : QStringList()), relay.baseUrl());
        if (plainViewer) {
            QTRY_VERIFY_WITH_TIMEOUT(hasPendingViewer(camera), sessionMs);
            QCOMPARE(camera.last()["pendingViewer"].value("name", ""), std::string("Unknown device"));
            camera.write("allow");
        }
        QTRY_VERIFY_WITH_TIMEOUT(viewer.frames() > 0, sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("viewers"), QStringLiteral("1"), sessionMs);
        if (!plainViewer)
            QTRY_COMPARE_WITH_TIMEOUT(viewer.field("verification"), QStringLiteral("notVerified"), sessionMs);
        QCOMPARE(camera.field("rememberedViewers"), QStringLiteral("0"));
        QCOMPARE(camera.field("pairingCode"), QString());
        QCOMPARE(camera.field("identityCheckFailed"), QStringLiteral("false"));
        stop(camera);
    }
};

QTEST_GUILESS_MAIN(TestCliRelayInTheMiddle)
#include "test_cli_relay_in_the_middle.moc"
