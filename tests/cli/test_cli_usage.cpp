/*
 * Runs the command-line tool as a child process and checks its exit code, standard output and
 * standard error for help requests, the version option and wrong arguments. Help that was asked
 * for must arrive on stdout with exit code 0; a mistake must leave stdout empty, explain itself on
 * stderr and exit with 2. Three of the tests are driven by tables: Qt Test calls the _data
 * function first, then runs the test of the same name once for each row. The class holds no
 * fields, so rows and tests don't depend on each other or on their order.
 */
#include "cli_process.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

// Help, version and wrong usage: answered by nidora-cli itself, before anything is sent.
class TestCliUsage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The column names and types here must match the QFETCH lines of helpGoesToStdout, and each
    // row must stream its values in column order.
    void helpGoesToStdout_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("usage"); // how the first line starts
        QTest::addColumn<QStringList>("mentions");

        const QStringList tool{QStringLiteral("status"), QStringLiteral("signal"), QStringLiteral("armed"),
                               QStringLiteral("--version")};
        const QStringList signal{QStringLiteral("JSON"), QStringLiteral("stdin"), QStringLiteral("stdout"),
                                 QStringLiteral("End of input"), QStringLiteral("SIGTERM"), QStringLiteral("six digits")};
        // The first entry pins the layout as well as the words: seven spaces after the line break
        // put the second form right under the first, since "usage: " is seven characters wide.
        const QStringList armed{QStringLiteral("\n       nidora-cli armed set PIN on|off"), QStringLiteral("unknown"),
                                QStringLiteral("stderr"), QStringLiteral("six digits")};
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << QStringLiteral("usage: nidora-cli <command>") << tool;
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << QStringLiteral("usage: nidora-cli <command>") << tool;
        QTest::newRow("help") << QStringList{QStringLiteral("help")} << QStringLiteral("usage: nidora-cli <command>") << tool;
        // Different ways of asking must give the same text. The last form also carries "--room 1",
        // which is no six-digit PIN, and has no --role: a request for help has to win over the
        // checks of the other arguments.
        for (const QStringList& form : {QStringList{QStringLiteral("help"), QStringLiteral("signal")},
                                        QStringList{QStringLiteral("signal"), QStringLiteral("--help")},
                                        QStringList{QStringLiteral("signal"), QStringLiteral("-h")},
                                        QStringList{QStringLiteral("signal"), QStringLiteral("help")},
                                        QStringList{QStringLiteral("signal"), QStringLiteral("--room"), QStringLiteral("1"),
                                                    QStringLiteral("--help")}}) {
            // The row is named after its own command line, for example "signal --room 1 --help",
            // so a failure shows which form broke.
            QTest::newRow(qPrintable(form.join(u' '))) << form << QStringLiteral("usage: nidora-cli signal --role") << signal;
        }
        // "armed get --help" leaves out the PIN, and that too must give help rather than a
        // complaint.
        for (const QStringList& form : {QStringList{QStringLiteral("help"), QStringLiteral("armed")},
                                        QStringList{QStringLiteral("armed"), QStringLiteral("-h")},
                                        QStringList{QStringLiteral("armed"), QStringLiteral("get"), QStringLiteral("--help")}}) {
            QTest::newRow(qPrintable(form.join(u' '))) << form << QStringLiteral("usage: nidora-cli armed get PIN") << armed;
        }
        QTest::newRow("status --help") << QStringList{QStringLiteral("status"), QStringLiteral("--help")}
                                       << QStringLiteral("usage: nidora-cli status") << QStringList{QStringLiteral("event log")};
    }

    void helpGoesToStdout()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, usage);
        QFETCH(QStringList, mentions);
        const CliResult result = runCli(arguments);
        QCOMPARE(result.exitCode, 0);
        // A null QString compares equal to an empty one, so this holds when nothing was printed.
        QCOMPARE(result.err, QString());
        QVERIFY2(result.out.startsWith(usage), qPrintable(result.out));
        for (const QString& mention : mentions)
            QVERIFY2(result.out.contains(mention), qPrintable(mention));
    }

    void versionGoesToStdout()
    {
        const CliResult result = runCli({QStringLiteral("--version")});
        QCOMPARE(result.exitCode, 0);
        // Checks the shape and not the number, so a new release needs no change here: "nidora-cli
        // 1.2.3" and a line break passes, "nidora-cli 1.2" does not.
        QVERIFY2(QRegularExpression(QStringLiteral("^nidora-cli \\d+\\.\\d+\\.\\d+\\n$")).match(result.out).hasMatch(),
                 qPrintable(result.out));
    }

    // Each row has one thing wrong and is otherwise well formed, so the expected reason can't be
    // hidden by another complaint.
    void wrongUsageSendsNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("relayUrlVariable"); // NIDORA_RELAY_URL; empty: --relay to the watcher
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("usage"); // the usage lines that follow the reason

        const auto armedGet = [](const QString& pin) { return QStringList{QStringLiteral("armed"), QStringLiteral("get"), pin}; };
        const auto signal = [](const QString& role, const QString& pin) {
            return QStringList{QStringLiteral("signal"), QStringLiteral("--role"), role, QStringLiteral("--room"), pin};
        };
        const QString armedUsage = QStringLiteral("usage: nidora-cli armed get PIN");
        const QString signalUsage = QStringLiteral("usage: nidora-cli signal --role");
        // The rejected text is filled in for %1 as it was typed, so the row for 86420 expects: not
        // a room PIN: "86420"; and so on.
        const QString notPin = QStringLiteral("not a room PIN: \"%1\"; a PIN is exactly six digits 0-9");

        QTest::newRow("five digits") << armedGet(QStringLiteral("86420")) << QString() << notPin.arg(QStringLiteral("86420")) << armedUsage;
        QTest::newRow("seven digits") << armedGet(QStringLiteral("8642021")) << QString() << notPin.arg(QStringLiteral("8642021")) << armedUsage;
        QTest::newRow("letter") << armedGet(QStringLiteral("86420a")) << QString() << notPin.arg(QStringLiteral("86420a")) << armedUsage;
        // Without the space this would be the valid PIN 864202, so the row demands that the tool
        // refuses it instead of tidying it up.
        QTest::newRow("inner space") << QStringList{QStringLiteral("armed"), QStringLiteral("set"), QStringLiteral("864 202"), QStringLiteral("on")}
                                     << QString() << notPin.arg(QStringLiteral("864 202")) << armedUsage;
        // Six characters that Unicode counts as decimal digits, so QChar::isDigit would accept
        // them; only ASCII 0-9 may pass.
        QTest::newRow("non-ASCII digits") << armedGet(QStringLiteral("١٢٣٤٥٦")) << QString() << notPin.arg(QStringLiteral("١٢٣٤٥٦")) << armedUsage;
        QTest::newRow("signal PIN") << signal(QStringLiteral("baby"), QStringLiteral("12345")) << QString()
                                    << notPin.arg(QStringLiteral("12345")) << signalUsage;
        QTest::newRow("signal role") << signal(QStringLiteral("cat"), QStringLiteral("123456")) << QString()
                                     << QStringLiteral("not a role: \"cat\"; --role is baby (camera station) or parent (viewer)") << signalUsage;
        QTest::newRow("signal without room") << QStringList{QStringLiteral("signal"), QStringLiteral("--role"), QStringLiteral("baby")}
                                             << QString() << QStringLiteral("no --room") << signalUsage;
        QTest::newRow("unknown option") << QStringList{QStringLiteral("armed"), QStringLiteral("get"), QStringLiteral("123456"), QStringLiteral("--bogus")}
                                        << QString() << QStringLiteral("Unknown option 'bogus'") << armedUsage;
        QTest::newRow("on or off") << QStringList{QStringLiteral("armed"), QStringLiteral("set"), QStringLiteral("123456"), QStringLiteral("maybe")}
                                   << QString() << QStringLiteral("not on or off: \"maybe\"") << armedUsage;
        QTest::newRow("status argument") << QStringList{QStringLiteral("status"), QStringLiteral("now")} << QString()
                                         << QStringLiteral("unexpected argument \"now\"") << QStringLiteral("usage: nidora-cli status");

        // The rows that pass a bad --relay leave the variable column empty, so NIDORA_RELAY_URL
        // still points to the watcher: quietly falling back to it would show up as a connection.
        const QString notUrl = QStringLiteral("not a relay URL: \"%1\"");
        QTest::newRow("URL without scheme") << armedGet(QStringLiteral("123456")) + QStringList{QStringLiteral("--relay"), QStringLiteral("127.0.0.1:8080/signal.php")}
                                            << QString() << notUrl.arg(QStringLiteral("127.0.0.1:8080/signal.php")) << armedUsage;
        QTest::newRow("URL of another scheme") << signal(QStringLiteral("baby"), QStringLiteral("123456")) + QStringList{QStringLiteral("--relay"), QStringLiteral("ftp://relay/signal.php")}
                                               << QString() << notUrl.arg(QStringLiteral("ftp://relay/signal.php")) << signalUsage;
        QTest::newRow("URL without host") << armedGet(QStringLiteral("123456")) + QStringList{QStringLiteral("--relay"), QStringLiteral("http:///signal.php")}
                                          << QString() << notUrl.arg(QStringLiteral("http:///signal.php")) << armedUsage;
        // The message repeats the rejected URL, so the token must be masked even in text that is
        // not accepted as a relay URL.
        QTest::newRow("URL token masked") << armedGet(QStringLiteral("123456")) + QStringList{QStringLiteral("--relay"), QStringLiteral("relay:1/signal.php?token=sekrit")}
                                          << QString() << notUrl.arg(QStringLiteral("relay:1/signal.php?token=***")) << armedUsage;
        // With no --relay given, the message must also name the variable the bad URL came from.
        QTest::newRow("configured URL") << armedGet(QStringLiteral("123456")) << QStringLiteral("relay.example/signal.php")
                                        << notUrl.arg(QStringLiteral("relay.example/signal.php")) + QStringLiteral(" (from NIDORA_RELAY_URL)") << armedUsage;
    }

    // Each case names what is wrong and exits 2 without a single connection to the relay.
    void wrongUsageSendsNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, relayUrlVariable);
        QFETCH(QString, reason);
        QFETCH(QString, usage);

        // Nothing accepts connections here: the system completes them on its own and queues them,
        // which is enough to notice one.
        QTcpServer watcher;
        QVERIFY(watcher.listen(QHostAddress::LocalHost));
        // listen() was given no port and so took a free one; serverPort() is only meaningful after
        // it succeeded.
        const QString watcherUrl = QStringLiteral("http://127.0.0.1:%1/signal.php").arg(watcher.serverPort());
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("NIDORA_RELAY_URL"), relayUrlVariable.isEmpty() ? watcherUrl : relayUrlVariable);

        const CliResult result = runCli(arguments, environment);
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.out, QString());
        // The reason may stand anywhere in the output, so a program name in front of it does no
        // harm.
        QVERIFY2(result.err.contains(reason), qPrintable(result.err));
        QVERIFY2(result.err.contains(usage), qPrintable(result.err));
        // Checked for every row, though only the masked token row passes that value in.
        QVERIFY(!result.err.contains(QLatin1String("sekrit")));
        // The process has ended: a connection it made would be waiting in the backlog by now.
        QVERIFY(!watcher.waitForNewConnection(0));
    }

    void unknownCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("stderrStart");
        // The same opening line as --help, but as nobody asked for it, it belongs on stderr with
        // exit code 2.
        QTest::newRow("nothing") << QStringList{} << QStringLiteral("usage: nidora-cli <command>");
        QTest::newRow("unknown") << QStringList{QStringLiteral("camra")} << QStringLiteral("nidora-cli: unknown command \"camra\"");
        // Asking for help on a command that doesn't exist counts as a mistake, not as a help
        // request.
        QTest::newRow("help on unknown") << QStringList{QStringLiteral("help"), QStringLiteral("camra")}
                                         << QStringLiteral("nidora-cli: unknown command \"camra\"");
    }

    void unknownCommand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, stderrStart);
        const CliResult result = runCli(arguments);
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.out, QString());
        // Stricter than the contains() checks above: nothing may be printed ahead of the expected
        // text.
        QVERIFY2(result.err.startsWith(stderrStart), qPrintable(result.err));
    }
};

// Supplies a main() with a QCoreApplication, so the test runs without a display. The .moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCliUsage)
#include "test_cli_usage.moc"
