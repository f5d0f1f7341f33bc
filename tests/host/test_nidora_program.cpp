/*
 * Runs the built nidora executable as a child process and judges it from outside, by exit code,
 * printed text and the screenshot it saves. The argument tests and the pairing test go through one
 * helper, which keeps this process's event loop turning while the child runs. The pairing test
 * depends on that, because its relay client and camera station live in this process and must
 * answer the child. The help test starts its own process, since it needs a changed environment.
 */
#include "live_device.h"
#include "relay_process.h"
#include "run_task.h"

#include <QImage>
#include <QProcess>
#include <QTest>

using namespace nidora;

namespace {

struct Run
{
    // Stays -1 for a run that crashed or was killed on timeout, so such a run matches neither the
    // 0 nor the 2 the tests expect.
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the program and polls its state until it ends or timeoutMs passes. On timeout the child
// is killed and reaped, and whatever it had printed by then is still returned for the failure
// message.
Run runNidora(const QStringList& arguments, int timeoutMs = 90000)
{
    QProcess program;
    program.start(QStringLiteral(NIDORA_PROGRAM), arguments);
    Run run;
    // The event loop keeps running meanwhile: the camera station of the test lives in it.
    if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, timeoutMs)) {
        program.kill();
        program.waitForFinished(5000);
    }
    // exitCode() means something only after a normal exit, so a crash or kill is mapped to -1
    // here.
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = QString::fromUtf8(program.readAllStandardOutput());
    run.err = QString::fromUtf8(program.readAllStandardError());
    return run;
}

} // namespace

class TestNidoraProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with the slot of the same name without _data and runs that slot once per
    // row. The column names must match the QFETCH variables there.
    void arguments_it_does_not_understand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "Unknown option 'frobnicate'";
        QTest::newRow("role") << QStringList{"--role", "robot"} << "--role must be camera or viewer, not \"robot\"";
        QTest::newRow("short PIN") << QStringList{"--pin", "12345"} << "--pin must be 6 digits, not \"12345\"";
        // Six characters long, so a check of length alone would let it through; the row above
        // covers the wrong length.
        QTest::newRow("PIN with letters") << QStringList{"--pin", "12a456"} << "--pin must be 6 digits";
        QTest::newRow("relay") << QStringList{"--relay", "ftp://x/"} << "--relay: not a relay URL";
        QTest::newRow("stray argument") << QStringList{"extra"} << "unexpected argument \"extra\"";
    }

    void arguments_it_does_not_understand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run run = runNidora(arguments, 30000);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("usage: nidora")), qPrintable(run.err));
    }

    // Help is asked for, so it goes to stdout with success, and needs no display.
    void help_is_printed_without_a_display()
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(NIDORA_PROGRAM), {QStringLiteral("--help")});
        // Blocking without the event loop is fine here, as nothing in this process has to answer
        // the child.
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY2(out.startsWith(QStringLiteral("usage: nidora ")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("--screenshot PATH")), qPrintable(out));
    }

    // `nidora --pin P` opens its window (1280 × 720) paired with the station, whose live
    // picture arrives: the screenshot is taken once it does.
    void opens_a_viewer_paired_with_a_station()
    {
        RelayProcess relay(QStringList{QStringLiteral("--guess-exempt-loopback")});
        LiveDevice station(DeviceRole::baby, relay.endpoint());
        runTask(station.controller->initRenderers());
        runTask(station.controller->startSession());
        // Read after startSession, since the viewer must be given the PIN of the running session.
        const QString pin = station.controller->pin().value_or(QString());
        // History of the station's statuses with consecutive repeats dropped: connected,
        // connected, waitingPeer is kept as connected, waitingPeer. It lets the end of the test
        // see states that have already passed.
        QList<MonitorStatus> stationStatuses;
        QObject::connect(station.controller.get(), &WebRtcController::changed, [&] {
            if (stationStatuses.isEmpty() || stationStatuses.last() != station.controller->status())
                stationStatuses << station.controller->status();
        });
        const QString shot = QStringLiteral(NIDORA_SCREENSHOT_DIR "/host/viewer_window.png");
        // A picture left by an earlier run would otherwise satisfy the size check below.
        QFile::remove(shot);

        const Run run = runNidora({QStringLiteral("--pin"), pin, QStringLiteral("--relay"), relay.endpoint().toString(),
                                   QStringLiteral("--ice-address"), QStringLiteral("127.0.0.1"),
                                   QStringLiteral("--no-sound-output"), QStringLiteral("--source"), QStringLiteral("test"),
                                   QStringLiteral("--screenshot"), shot});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QStringLiteral("screenshot: ")) && run.out.contains(QStringLiteral("(live picture)")),
                 qPrintable(run.out));
        QVERIFY2(run.err.contains(QStringLiteral("Viewer paired with room ") + pin), qPrintable(run.err));
        // The relay token is never printed.
        QVERIFY(!run.err.contains(QLatin1String(RelayProcess::token)));
        const QImage image(shot);
        // An image that failed to load is null and has size 0 × 0, so this also catches a missing
        // or unreadable file.
        QCOMPARE(image.size(), QSize(1280, 720));

        // The window said goodbye on its way out: the station lets the viewer go rather than
        // taking it for a broken connection and restarting it (which disturbs its other viewers).
        QVERIFY(QTest::qWaitFor([&] { return station.controller->status() == MonitorStatus::waitingPeer; }, 30000));
        QVERIFY(stationStatuses.contains(MonitorStatus::connected));
        QCOMPARE(station.controller->connectedParents(), 0);
        QVERIFY2(!stationStatuses.contains(MonitorStatus::reconnecting), qPrintable(QStringLiteral("station went reconnecting")));
    }
};

QTEST_MAIN(TestNidoraProgram)
#include "test_nidora_program.moc"
