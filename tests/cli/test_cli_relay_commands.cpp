/*
 * Runs the command-line client as child processes against relays started for each test, and checks
 * its stdout, stderr and exit codes. Two `signal` bridges share a room: JSON lines written to
 * one's stdin are expected on the other's stdout, while diagnostics go to stderr. The helpers
 * build arguments and environment, wait until a process has joined, and collect its output so far.
 * Join order matters throughout, so a test waits for one peer's id before it starts the next.
 * One-shot `armed` calls cover stored state and, with `signal`, the failure messages.
 */
#include "cli_process.h"
#include "relay_process.h"

#include <nlohmann/json.hpp>

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// The list is taken by value, so the caller's copy stays as it was and can be reused without the
// relay option.
QStringList withRelay(const RelayProcess& relay, QStringList arguments)
{
    return arguments << QStringLiteral("--relay") << relay.baseUrl();
}

QProcessEnvironment tokenEnvironment(const QString& token = QLatin1String(RelayProcess::token))
{
    // Starts empty and holds only the token; nothing is copied here from the environment of the
    // test run.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("NIDORA_RELAY_TOKEN"), token);
    return environment;
}

QStringList signalArguments(const QString& role, const QString& room)
{
    // The room goes in exactly as given, spaces included, which lets a test check how the client
    // treats a padded PIN.
    return {QStringLiteral("signal"), QStringLiteral("--role"), role, QStringLiteral("--room"), room};
}

// Everything a signal process printed so far, one parsed JSON object per line.
QList<nlohmann::json> lines(QProcess& process, QByteArray& buffer)
{
    // Reading drains the process, so the buffer is the only record of earlier output. Keep one
    // buffer per process and pass the same one on every call. The whole buffer is parsed again
    // each time, so the result starts at the first message and an index such as at(1) keeps its
    // meaning between calls, also when a QTRY macro repeats the call.
    buffer += process.readAllStandardOutput();
    QList<nlohmann::json> parsed;
    for (const QByteArray& line : buffer.split('\n')) {
        // Splitting after a final newline leaves an empty last piece, which is not JSON and would
        // make the parser throw.
        if (!line.trimmed().isEmpty())
            parsed << nlohmann::json::parse(line.toStdString());
    }
    return parsed;
}

QString text(const nlohmann::json& value)
{
    // A value that is not a string comes back as its JSON text, so a wrong type shows up in the
    // failed comparison instead of throwing: null gives "null".
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// Waits for the "joined" line on stderr; returns the peer id and keeps what was read in `err`.
QString peerIdOf(QProcess& process, QString& err)
{
    static const QRegularExpression joined(QStringLiteral("peer id ([0-9a-z]{10})"));
    process.waitForStarted(10000);
    // At most 100 waits of 100 ms, about 10 seconds, and fewer if the process ends first. The
    // match runs on all text gathered so far, so a line split over two reads is still found.
    for (int i = 0; i < 100 && !joined.match(err).hasMatch() && process.state() == QProcess::Running; ++i) {
        process.waitForReadyRead(100);
        err += QString::fromUtf8(process.readAllStandardError());
    }
    // Without a match the captured text is empty; callers check for that to see that the process
    // never joined.
    return joined.match(err).captured(1);
}

QString peerIdOf(QProcess& process)
{
    // The stderr read here is dropped. A test that checks messages later must use the other
    // overload, or it loses whatever came before the join.
    QString err;
    return peerIdOf(process, err);
}

// A loopback URL on which nothing listens.
QString deadRelayUrl()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    // The system picked a free port; it has to be read before close(), after which the server
    // reports port 0. Closing leaves the port without a listener, so a connection to it is
    // refused.
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1/signal.php").arg(port);
}

} // namespace

class TestCliRelayCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twoSignalProcessesTalk()
    {
        // Declared before the clients: locals are destroyed in reverse order, so the relay
        // outlives both processes.
        RelayProcess relay;
        auto camera = startCli(withRelay(relay, signalArguments(QStringLiteral("baby"), QStringLiteral("975310"))), tokenEnvironment());
        const QString cameraId = peerIdOf(*camera);
        QVERIFY(!cameraId.isEmpty());
        // The padded room must lead to the same room as the camera's "975310", otherwise neither
        // side would get a "ready".
        auto viewer = startCli(withRelay(relay, signalArguments(QStringLiteral("parent"), QStringLiteral(" 975310 "))), tokenEnvironment());
        const QString viewerId = peerIdOf(*viewer);
        QVERIFY(!viewerId.isEmpty());

        QByteArray cameraOut, viewerOut;
        QTRY_VERIFY(!lines(*camera, cameraOut).isEmpty());
        const auto ready = lines(*camera, cameraOut).first();
        QCOMPARE(text(ready["type"]), QStringLiteral("ready"));
        QCOMPARE(text(ready["fromPeerId"]), viewerId);

        // The viewer joined after the camera: the relay told it of the camera first.
        QTRY_VERIFY(!lines(*viewer, viewerOut).isEmpty());
        const auto cameraReady = lines(*viewer, viewerOut).first();
        QCOMPARE(text(cameraReady["type"]), QStringLiteral("ready"));
        QCOMPARE(text(cameraReady["fromPeerId"]), cameraId);

        // One message has an empty roomId and the next has none. The viewer must still see room
        // 975310 and the camera's peer id on the torch message. The newline is a separate ordinary
        // literal because a raw string would keep the backslash and the n as two characters.
        camera->write(R"({"type":"torch","roomId":"","payload":{"active":true}})" "\n");
        camera->write(R"({"type":"displayMode","payload":{"mode":"dim"}})" "\n");
        // Three lines: the "ready" from before, then torch and displayMode in the order they were
        // written.
        QTRY_COMPARE(lines(*viewer, viewerOut).size(), 3);
        const auto torch = lines(*viewer, viewerOut).at(1);
        QCOMPARE(text(torch["type"]), QStringLiteral("torch"));
        QCOMPARE(text(torch["roomId"]), QStringLiteral("975310"));
        QCOMPARE(text(torch["fromPeerId"]), cameraId);
        QVERIFY(torch["payload"]["active"] == true);
        QCOMPARE(text(lines(*viewer, viewerOut).at(2)["type"]), QStringLiteral("displayMode"));

        // End of input leaves the room: the viewer hears the hang-up.
        camera->closeWriteChannel();
        QVERIFY(camera->waitForFinished(10000));
        QCOMPARE(camera->exitCode(), 0);
        QTRY_COMPARE(lines(*viewer, viewerOut).size(), 4);
        QCOMPARE(text(lines(*viewer, viewerOut).last()["type"]), QStringLiteral("hangup"));
        viewer->closeWriteChannel();
        QVERIFY(viewer->waitForFinished(10000));
        QCOMPARE(viewer->exitCode(), 0);
    }

    // Every refused line is reported with its reason and never reaches the other peer: the viewer
    // receives the one good message, then the hang-up, and nothing else.
    void refusedLinesAreNotSent()
    {
        RelayProcess relay;
        auto viewer = startCli(withRelay(relay, signalArguments(QStringLiteral("parent"), QStringLiteral("246801"))), tokenEnvironment());
        QVERIFY(!peerIdOf(*viewer).isEmpty());
        auto camera = startCli(withRelay(relay, signalArguments(QStringLiteral("baby"), QStringLiteral("246801"))), tokenEnvironment());
        QString cameraErr;
        // Keeps the stderr read while joining, since the refusals checked below arrive on the same
        // stream.
        QVERIFY(!peerIdOf(*camera, cameraErr).isEmpty());

        // Input line and expected reason, from broken syntax through wrong shape and type to
        // fields that contradict the sender, a "baby" in room 246801. Types are case-sensitive, so
        // "Offer" is unknown. "not json" fails at byte 2 because its n could begin null, but the o
        // cannot follow.
        const QList<std::pair<QByteArray, QString>> refused{
            {"not json", QStringLiteral("not JSON (syntax error at byte 2)")},
            {"[1,2]", QStringLiteral("not a JSON object")},
            {R"({"payload":{}})", QStringLiteral("no \"type\" text; a client sends one of: join, offer, answer, ice")},
            {R"({"type":"ready"})", QStringLiteral("\"ready\" messages come from the relay")},
            {R"({"type":"error"})", QStringLiteral("\"error\" messages come from the relay")},
            {R"({"type":"bye"})", QStringLiteral("unknown type \"bye\"")},
            {R"({"type":"Offer"})", QStringLiteral("unknown type \"Offer\"")},
            {R"({"type":"unknown"})", QStringLiteral("unknown type \"unknown\"")},
            {R"({"type":"torch","fromPeerId":7})", QStringLiteral("Invalid signaling message: \"fromPeerId\" is not a string")},
            {R"({"type":"torch","roomId":"999999"})", QStringLiteral("roomId \"999999\" is not this client's (246801)")},
            {R"({"type":"torch","fromRole":"parent"})", QStringLiteral("fromRole \"parent\" is not this client's (baby)")},
            {R"({"type":"torch","fromPeerId":"aaaaaaaaaa"})", QStringLiteral("fromPeerId \"aaaaaaaaaa\" is not this client's")},
        };
        for (const auto& [line, reason] : refused)
            camera->write(line + '\n');
        // A good line after all the refused ones shows that a refusal does not end the bridge.
        camera->write(R"({"type":"torch","payload":{"active":false}})" "\n");
        camera->closeWriteChannel();
        QVERIFY(camera->waitForFinished(20000));
        QCOMPARE(camera->exitCode(), 0);
        cameraErr += QString::fromUtf8(camera->readAllStandardError());
        for (const auto& [line, reason] : refused)
            QVERIFY2(cameraErr.contains(QStringLiteral("signal: line refused, nothing sent: ") + reason), qPrintable(reason));

        QByteArray viewerOut;
        QTRY_COMPARE(lines(*viewer, viewerOut).size(), 3); // ready, torch, hangup
        const auto received = lines(*viewer, viewerOut);
        QCOMPARE(text(received.at(0)["type"]), QStringLiteral("ready"));
        QCOMPARE(text(received.at(1)["type"]), QStringLiteral("torch"));
        // The hang-up comes last, so finding it at index 2 rules out a leaked line: one would have
        // pushed it to index 3 or beyond.
        QCOMPARE(text(received.at(2)["type"]), QStringLiteral("hangup"));
        viewer->closeWriteChannel();
        QVERIFY(viewer->waitForFinished(10000));
    }

    void terminationSignalHangsUp_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("name");
        QTest::newRow("Ctrl-C") << SIGINT << QStringLiteral("SIGINT");
        QTest::newRow("SIGTERM") << SIGTERM << QStringLiteral("SIGTERM");
    }

    // A signal ends the bridge the way end of input does: it hangs up, and exits 0.
    void terminationSignalHangsUp()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, name);
        RelayProcess relay;
        auto viewer = startCli(withRelay(relay, signalArguments(QStringLiteral("parent"), QStringLiteral("135792"))), tokenEnvironment());
        QVERIFY(!peerIdOf(*viewer).isEmpty());
        auto camera = startCli(withRelay(relay, signalArguments(QStringLiteral("baby"), QStringLiteral("135792"))), tokenEnvironment());
        QString cameraErr;
        const QString cameraId = peerIdOf(*camera, cameraErr);
        QVERIFY(!cameraId.isEmpty());
        QByteArray viewerOut;
        // Waiting for this line first means the hang-up is the second one below.
        QTRY_COMPARE(lines(*viewer, viewerOut).size(), 1); // the camera's ready

        // The camera's stdin stays open, so end of input cannot be what ends it.
        QCOMPARE(::kill(pid_t(camera->processId()), signalNumber), 0);
        QVERIFY(camera->waitForFinished(20000));
        // A process killed by the signal's default action would report CrashExit; NormalExit shows
        // that the client handled the signal and returned by itself.
        QCOMPARE(camera->exitStatus(), QProcess::NormalExit);
        QCOMPARE(camera->exitCode(), 0);
        cameraErr += QString::fromUtf8(camera->readAllStandardError());
        QVERIFY2(cameraErr.contains(QStringLiteral("signal: %1, leaving the room").arg(name)), qPrintable(cameraErr));
        QTRY_COMPARE(lines(*viewer, viewerOut).size(), 2);
        const auto hangup = lines(*viewer, viewerOut).last();
        QCOMPARE(text(hangup["type"]), QStringLiteral("hangup"));
        QCOMPARE(text(hangup["fromPeerId"]), cameraId);
        viewer->closeWriteChannel();
        QVERIFY(viewer->waitForFinished(10000));
    }

    void armedStateRoundTrip()
    {
        RelayProcess relay;
        // Returns exit code and output as a pair, so one comparison checks both; trimming removes
        // the line ending.
        const auto run = [&](const QStringList& arguments) {
            const CliResult result = runCli(withRelay(relay, arguments), tokenEnvironment());
            return std::pair{result.exitCode, result.out.trimmed()};
        };
        const QString pin = QStringLiteral("864202");
        // The four calls share one relay and their order matters: a room nobody has set reads as
        // disarmed, and each later call builds on the state left before it.
        QCOMPARE(run({QStringLiteral("armed"), QStringLiteral("get"), pin}), std::pair(0, QStringLiteral("disarmed")));
        QCOMPARE(run({QStringLiteral("armed"), QStringLiteral("set"), pin, QStringLiteral("on")}), std::pair(0, QStringLiteral("armed")));
        QCOMPARE(run({QStringLiteral("armed"), QStringLiteral("get"), QStringLiteral(" 864202 ")}), std::pair(0, QStringLiteral("armed")));
        QCOMPARE(run({QStringLiteral("armed"), QStringLiteral("set"), pin, QStringLiteral("off")}), std::pair(0, QStringLiteral("disarmed")));
    }

    // Each failure names the relay URL (never the token) and says what went wrong; `armed` keeps
    // "unknown" on stdout for scripts and says why on stderr.
    void relayFailuresAreExplained_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("relayKind"); // dead, wrongToken, guessLimited
        // The reason holds a %1 for the relay URL, which is known only once the test runs.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("out");

        const QStringList get{QStringLiteral("armed"), QStringLiteral("get"), QStringLiteral("112233")};
        const QStringList set{QStringLiteral("armed"), QStringLiteral("set"), QStringLiteral("112233"), QStringLiteral("on")};
        // A viewer joining a room without a station is a PIN guess; a station opening one is not.
        const QStringList signal = signalArguments(QStringLiteral("parent"), QStringLiteral("112233"));
        const QString unreachable = QStringLiteral("cannot reach the relay at %1: Connection refused");
        const QString refused = QStringLiteral("the relay at %1 refused the access token (HTTP 403)");
        const QString limited = QStringLiteral("the relay at %1 answered HTTP 429: too_many_guesses");
        // Compared untrimmed, so the newline counts. The `signal` rows expect an empty stdout
        // instead.
        const QString unknown = QStringLiteral("unknown\n");

        QTest::newRow("get, unreachable") << get << QStringLiteral("dead") << unreachable << unknown;
        QTest::newRow("signal, unreachable") << signal << QStringLiteral("dead") << unreachable << QString();
        QTest::newRow("get, token refused") << get << QStringLiteral("wrongToken") << refused << unknown;
        QTest::newRow("set, token refused") << set << QStringLiteral("wrongToken") << refused << unknown;
        QTest::newRow("signal, token refused") << signal << QStringLiteral("wrongToken") << refused << QString();
        QTest::newRow("get, guess limit") << get << QStringLiteral("guessLimited") << limited << unknown;
        QTest::newRow("signal, guess limit") << signal << QStringLiteral("guessLimited") << limited << QString();
    }

    void relayFailuresAreExplained()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, relayKind);
        QFETCH(QString, reason);
        QFETCH(QString, out);

        // Declared outside the branches so that a started relay lives until the command below has
        // run; it stays null for the dead URL.
        std::unique_ptr<RelayProcess> relay;
        QString url;
        QString token = QLatin1String(RelayProcess::token);
        if (relayKind == QLatin1String("dead")) {
            url = deadRelayUrl();
        } else if (relayKind == QLatin1String("wrongToken")) {
            relay = std::make_unique<RelayProcess>();
            url = relay->baseUrl();
            token = QStringLiteral("not-the-token");
        } else {
            // One room per minute from this address: the second room tried is refused.
            relay = std::make_unique<RelayProcess>(QStringList{QStringLiteral("--guess-limit"), QStringLiteral("1")});
            url = relay->baseUrl();
            // Uses up the single allowed room with 998877. It must succeed, which shows the limit
            // is not yet reached; the tested command then tries 112233 and gets the 429.
            QCOMPARE(runCli({QStringLiteral("armed"), QStringLiteral("get"), QStringLiteral("998877"), QStringLiteral("--relay"), url},
                            tokenEnvironment())
                         .exitCode,
                     0);
        }

        const CliResult result = runCli(command + QStringList{QStringLiteral("--relay"), url}, tokenEnvironment(token));
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out, out);
        // The message begins with the subcommand, so a `get` row expects "armed: " and then the
        // reason with the URL filled in.
        const QString expected = QStringLiteral("nidora-cli %1: ").arg(command.first()) + reason.arg(url);
        QVERIFY2(result.err.contains(expected), qPrintable(result.err));
        // Checks the token this run really used, which is the wrong one in the wrongToken rows.
        QVERIFY(!result.err.contains(token));
    }
};

// Needs no display, as it creates a QCoreApplication. The moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCliRelayCommands)
#include "test_cli_relay_commands.moc"
