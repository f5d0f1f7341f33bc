// nidora-cli camera and viewer against each other through a real relay, and their failures.

#include "live_cli_process.h"
#include "relay_process.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// The limit for each single wait, not for a whole test. The QTRY_ macros go on as soon as their
// condition holds, so a long limit costs time only on failure.
constexpr int sessionMs = 30000;

} // namespace

class TestCliLiveSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aCameraAndAViewerWorkAgainstEachOther()
    {
        RelayProcess relay;
        LiveCliProcess camera({QStringLiteral("camera"), QStringLiteral("--open")}, relay.baseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(camera.field("pin").size() == 6, sessionMs);
        const QString pin = camera.field("pin");
        QCOMPARE(camera.field("status"), QStringLiteral("waitingPeer"));
        // The hint names everything a viewer needs to reach this station, but never the token.
        QTRY_VERIFY_WITH_TIMEOUT(camera.errors().contains(QStringLiteral("a viewer joins with")), sessionMs);
        QVERIFY2(camera.errors().contains(QStringLiteral("a viewer joins with: nidora-cli viewer --pin %1 --relay %2 --ice-address 127.0.0.1\n")
                                              .arg(pin, relay.baseUrl())),
                 qPrintable(camera.errors()));
        QVERIFY(!camera.errors().contains(QLatin1String(RelayProcess::token)));

        LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), pin, QStringLiteral("--name"), QStringLiteral("Crib")},
                          relay.baseUrl());
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("status"), QStringLiteral("connected"), sessionMs);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.frames() > 0, sessionMs);
        QCOMPARE(viewer.field("name"), QStringLiteral("Crib"));
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("viewers"), QStringLiteral("1"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("path"), QStringLiteral("LAN"), sessionMs);

        viewer.process().write("mode nightLight\nswitch\n");
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("displayMode"), QStringLiteral("nightLight"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("facing"), QStringLiteral("front"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("facing"), QStringLiteral("front"), sessionMs);

        viewer.process().write("talk on\n");
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("talking"), QStringLiteral("true"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("talking"), QStringLiteral("true"), sessionMs);

        viewer.process().write("bogus\n");
        QTRY_VERIFY_WITH_TIMEOUT(viewer.errors().contains(QStringLiteral("unknown command")), sessionMs);

        // End of input hangs the viewer up; the camera sees it leave.
        viewer.process().closeWriteChannel();
        QVERIFY(viewer.process().waitForFinished(sessionMs));
        QCOMPARE(viewer.process().exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("status"), QStringLiteral("waitingPeer"), sessionMs);

        // SIGTERM hangs the camera up cleanly.
        ::kill(pid_t(camera.process().processId()), SIGTERM);
        QVERIFY(camera.process().waitForFinished(sessionMs));
        QCOMPARE(camera.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(camera.process().exitCode(), 0);
    }

    // With --changes-only (./run's viewer) the frame count alone prints no line: every line
    // differs from the one before in something a person reads, and frames are still counted.
    void aViewerForAPersonPrintsChangesOnly()
    {
        RelayProcess relay;
        LiveCliProcess camera({QStringLiteral("camera"), QStringLiteral("--open")}, relay.baseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(camera.field("pin").size() == 6, sessionMs);
        LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), camera.field("pin"), QStringLiteral("--changes-only")},
                              relay.baseUrl());
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("path"), QStringLiteral("LAN"), sessionMs);
        viewer.write("talk on");
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("talking"), QStringLiteral("true"), sessionMs);
        viewer.write("talk off");
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("talking"), QStringLiteral("false"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("talking"), QStringLiteral("false"), sessionMs);

        const QList<nlohmann::json> lines = viewer.lines();
        QVERIFY(viewer.frames() > 0);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            nlohmann::json before = lines[i - 1], after = lines[i];
            before.erase("framesDecoded");
            after.erase("framesDecoded");
            QVERIFY2(before != after, qPrintable(QStringLiteral("line %1 repeats the one before but for its frames").arg(i)));
        }
    }

    // Ended as soon as it started, while the engine still makes its DTLS certificate: the
    // process must still exit cleanly (the key generation once outlived OpenSSL's exit cleanup
    // and crashed about every other run).
    void aViewerEndedAtOnceExitsCleanly()
    {
        RelayProcess relay({QStringLiteral("--guess-exempt-loopback")});
        // One clean run proves little against a crash in every other run; six in a row would pass
        // by luck about once in 64 times.
        for (int run = 0; run < 6; ++run) {
            LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), QStringLiteral("402519")},
                                  relay.baseUrl());
            // Start and close follow directly, so the viewer finds the end of its input at its
            // first read.
            viewer.process().closeWriteChannel();
            QVERIFY(viewer.process().waitForFinished(sessionMs));
            QVERIFY2(viewer.process().exitStatus() == QProcess::NormalExit && viewer.process().exitCode() == 0,
                     qPrintable(QStringLiteral("run %1: exit status %2, code %3: %4")
                                    .arg(run)
                                    .arg(viewer.process().exitStatus())
                                    .arg(viewer.process().exitCode())
                                    .arg(viewer.errors())));
        }
    }

    // No camera is started, so nobody can answer on the PIN. The viewer's input stays open, unlike
    // in the test above, so it has to end by its own timeout and with code 1, not by a hang-up.
    void aViewerWhoseStationNeverAnswersGivesUp()
    {
        RelayProcess relay({QStringLiteral("--guess-exempt-loopback")});
        LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), QStringLiteral("402519"),
                           QStringLiteral("--answer-timeout"), QStringLiteral("2")},
                          relay.baseUrl());
        QVERIFY(viewer.process().waitForFinished(sessionMs));
        QCOMPARE(viewer.process().exitCode(), 1);
        QVERIFY2(viewer.errors().contains(QStringLiteral("no camera station answered on PIN 402519")), qPrintable(viewer.errors()));
    }

    void anUnreachableRelayIsNamed()
    {
        // No relay is started; the test counts on nothing listening on this loopback port.
        const QString url = QStringLiteral("http://127.0.0.1:9/signal.php");
        LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), QStringLiteral("402519")}, url);
        QVERIFY(viewer.process().waitForFinished(sessionMs));
        QVERIFY(viewer.process().exitCode() != 0);
        QVERIFY2(viewer.errors().contains(url), qPrintable(viewer.errors()));
        // Trimming removes the final newline, so a count of 0 means the error is a single line;
        // the check before it rules out empty output.
        QCOMPARE(viewer.errors().trimmed().count(QLatin1Char('\n')), 0);
    }

    void aRelayThatDoesNotAnswerIsNamedWithWhy_data()
    {
        QTest::addColumn<QString>("relayKind"); // silent: accepts, never answers; plainForHttps
        QTest::addColumn<QString>("why");
        QTest::newRow("accepts and never answers") << "silent" << "the connection was accepted but no answer came within 6 s";
        QTest::newRow("https to a plain-HTTP relay") << "plainForHttps" << "a plain-HTTP relay? then its URL starts with http://";
    }
    // The relay's own answer limits, rather than the long ones of the whole request, end the
    // attempts, and the message says what is wrong.
    void aRelayThatDoesNotAnswerIsNamedWithWhy()
    {
        QFETCH(QString, relayKind);
        QFETCH(QString, why);
        QTcpServer silent; // the kernel accepts connections; nothing ever reads or answers them
        std::unique_ptr<RelayProcess> relay;
        QString url;
        if (relayKind == QLatin1String("silent")) {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            url = QStringLiteral("http://127.0.0.1:%1/signal.php").arg(silent.serverPort());
        } else {
            relay = std::make_unique<RelayProcess>();
            url = relay->baseUrl().replace(QStringLiteral("http://"), QStringLiteral("https://"));
        }
        LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), QStringLiteral("402519")}, url);
        QVERIFY(viewer.process().waitForFinished(60000));
        QCOMPARE(viewer.process().exitCode(), 1);
        QVERIFY2(viewer.errors().contains(QStringLiteral("cannot reach the relay at ") + url), qPrintable(viewer.errors()));
        QVERIFY2(viewer.errors().contains(why), qPrintable(viewer.errors()));
    }

    void aSignalEndsACommandThatIsStillReachingTheRelay_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("camera, SIGTERM") << "camera" << SIGTERM;
        QTest::newRow("viewer, Ctrl-C") << "viewer" << SIGINT;
    }
    // While the relay holds its first request, a signal ends the process instead of waiting
    // for the relay to give up.
    void aSignalEndsACommandThatIsStillReachingTheRelay()
    {
        QFETCH(QString, command);
        QFETCH(int, signalNumber);
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("http://127.0.0.1:%1/signal.php").arg(silent.serverPort());
        QStringList arguments{command};
        if (command == QLatin1String("viewer"))
            arguments << QStringLiteral("--pin") << QStringLiteral("402519");
        LiveCliProcess process(arguments, url);
        QVERIFY(silent.waitForNewConnection(sessionMs)); // its request is with the relay now
        QCOMPARE(::kill(pid_t(process.process().processId()), signalNumber), 0);
        // Well before the relay attempts would have given up (about 20 s).
        QVERIFY(process.process().waitForFinished(10000));
        QCOMPARE(process.process().exitStatus(), QProcess::CrashExit); // ended by the signal itself
        QVERIFY2(process.errors().contains(QStringLiteral("%1: %2, ended").arg(command, signalNumber == SIGINT ? "SIGINT" : "SIGTERM")),
                 qPrintable(process.errors()));
    }

    // The PIN has the right length but a letter in it, so a check of the length alone would let it
    // through. The error has to speak of the digits even though the relay address is as dead as in
    // the test above.
    void aMalformedPinIsRefusedBeforeAnythingIsSent()
    {
        LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), QStringLiteral("12a456")},
                          QStringLiteral("http://127.0.0.1:9/signal.php"));
        QVERIFY(viewer.process().waitForFinished(sessionMs));
        QVERIFY(viewer.process().exitCode() != 0);
        QVERIFY2(viewer.errors().contains(QStringLiteral("six digits")), qPrintable(viewer.errors()));
    }
};

// The guiless main creates a QCoreApplication, enough for QProcess and the waits, so the tests
// need no display.
QTEST_GUILESS_MAIN(TestCliLiveSession)

#include "test_cli_live_session.moc"
