// Security monitoring end to end: nidora-cli camera and viewers through a real relay and the
// real media engine, with motion and loud sound played into the camera's test sources.

#include "live_cli_process.h"
#include "relay_process.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The limit for one wait, not for a test: the waiting macros go on as soon as their condition
// holds, so a large value costs time only on failure.
constexpr int sessionMs = 30000;
// Long enough that a detection made while a viewer is arming is over before it is armed.
const QString longArming = QStringLiteral("12");

QStringList cameraArguments(const QStringList& extra = {})
{
    return QStringList{QStringLiteral("camera"), QStringLiteral("--open"), QStringLiteral("--motion-warm-up"), QStringLiteral("0"),
                       QStringLiteral("--motion-cooldown"), QStringLiteral("1"), QStringLiteral("--motion-hold"),
                       QStringLiteral("1.5")}
           + extra;
}

// The name returns as the label in the viewer's lastEvent, so tests compare against it. The arming
// time is passed as text: longArming where the arming state itself is examined, "0.5" where a test
// only needs to get past it.
QStringList viewerArguments(const QString& pin, const QString& name, const QString& armingSeconds,
                            const QStringList& extra = {})
{
    return QStringList{QStringLiteral("viewer"), QStringLiteral("--pin"), pin, QStringLiteral("--name"), name,
                       QStringLiteral("--arming-seconds"), armingSeconds}
           + extra;
}

// Registers a phone's push token for the room, as the app does with a real token.
bool registerDevice(const RelayProcess& relay, const QString& pin, bool armed)
{
    QNetworkAccessManager network;
    QNetworkRequest request(relay.endpoint());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The request carries an armed value along with the device token, so the caller has to pass
    // the state the room is meant to have at that moment.
    const nlohmann::json body{{"action", "set_armed"}, {"roomId", pin.toStdString()}, {"armed", armed},
                              {"deviceToken", "test-device-token"}, {"platform", "android"}};
    QNetworkReply* reply = network.post(request, QByteArray::fromStdString(body.dump()));
    // Connecting after post() misses nothing, since the reply finishes through the event loop,
    // which runs only inside wait(). A timeout makes the function return false.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    const bool done = finished.wait(sessionMs);
    const bool ok = done && reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    return ok;
}

// Whether the relay logged a push of an alert for this reason (its log sender: no push service here).
bool pushed(RelayProcess& relay, const char* reason)
{
    for (const QString& line : relay.log().split(QLatin1Char('\n'))) {
        // With exceptions turned off, a line that is not JSON gives a discarded value, which is
        // not an object and is skipped. That covers the empty piece after the last newline too.
        const auto event = nlohmann::json::parse(line.toStdString(), nullptr, false);
        if (event.is_object() && event.value("event", "") == "push" && event.value("reason", "") == reason)
            return true;
    }
    // The whole log is searched, so once a reason has been pushed the answer stays true for that
    // relay. A check that nothing was pushed must come before the first push for the same reason.
    return false;
}

// The relay's armed state of a room; nothing when it does not answer.
std::optional<bool> relayArmed(const RelayProcess& relay, const QString& pin)
{
    QNetworkAccessManager network;
    QNetworkRequest request(relay.endpoint());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const nlohmann::json body{{"action", "get_armed"}, {"roomId", pin.toStdString()}};
    QNetworkReply* reply = network.post(request, QByteArray::fromStdString(body.dump()));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    std::optional<bool> armed;
    if (finished.wait(sessionMs) && reply->error() == QNetworkReply::NoError) {
        const auto answer = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
        if (answer.is_object() && answer.value("ok", false))
            armed = answer.value("armed", false);
    }
    reply->deleteLater();
    return armed;
}

// Port 0 lets the system choose. The probe closes when it goes out of scope, which releases the
// port for the relay that is to listen on it.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Motion in front of the camera until the camera has reported it and the report has ended.
void playMotion(LiveCliProcess& camera)
{
    // The mark is taken before the command, so an earlier motion report cannot satisfy the wait.
    // The test macros leave by a plain return, so this helper has to return void.
    const auto from = camera.mark();
    camera.write("motion on");
    QTRY_VERIFY_WITH_TIMEOUT(camera.seen(from, "alertReason", QStringLiteral("motion")), sessionMs);
    camera.write("motion off");
    QTRY_COMPARE_WITH_TIMEOUT(camera.field("alert"), QStringLiteral("false"), sessionMs);
}

} // namespace

class TestCliSecurity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Takes the same room through disarmed, arming, armed and disarmed again. The order counts:
    // the check that motion was not pushed works only before the armed phase, and the arming phase
    // uses sound so that its push can be told from motion.
    void alertsReachArmedViewersOnly()
    {
        RelayProcess relay({QStringLiteral("--guess-exempt-loopback")});
        LiveCliProcess camera(cameraArguments(), relay.baseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(camera.field("pin").size() == 6, sessionMs);
        const QString pin = camera.field("pin");
        LiveCliProcess nursery(viewerArguments(pin, QStringLiteral("Nursery"), longArming), relay.baseUrl());
        LiveCliProcess second(viewerArguments(pin, QStringLiteral("Hall"), longArming), relay.baseUrl());
        QTRY_COMPARE_WITH_TIMEOUT(nursery.field("status"), QStringLiteral("connected"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(second.field("status"), QStringLiteral("connected"), sessionMs);
        QCOMPARE(nursery.field("armed"), QStringLiteral("disarmed"));
        // Registered as disarmed, in line with the state the viewer has just reported.
        QVERIFY(registerDevice(relay, pin, false));

        // Disarmed: the camera reports, the viewers show nothing and the relay pushes nothing.
        auto nurseryFrom = nursery.mark();
        // These two marks stay in place until both viewers are armed, so the checks for no alert
        // at the end of the arming phase cover the disarmed phase as well.
        auto secondFrom = second.mark();
        playMotion(camera);
        // Checked once, without waiting, after playMotion() has seen the camera's report both
        // begin and end.
        QVERIFY(!pushed(relay, "motion"));
        // Arming: still nothing on the viewers, while the relay already holds the room armed.
        nursery.write("arm");
        second.write("arm");
        QTRY_COMPARE_WITH_TIMEOUT(nursery.field("armed"), QStringLiteral("arming"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(second.field("armed"), QStringLiteral("arming"), sessionMs);
        const auto cameraFrom = camera.mark();
        camera.write("sound on");
        QTRY_VERIFY_WITH_TIMEOUT(camera.seen(cameraFrom, "alertReason", QStringLiteral("sound")), sessionMs);
        camera.write("sound off");
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("alert"), QStringLiteral("false"), sessionMs);
        QCOMPARE(nursery.field("armed"), QStringLiteral("arming")); // the arming period outlasted it
        QVERIFY(!nursery.seen(nurseryFrom, "alert", QStringLiteral("true")));
        QVERIFY(!second.seen(secondFrom, "alert", QStringLiteral("true")));
        // This one is waited for, because the log entry may appear later than the camera's own
        // report.
        QTRY_VERIFY_WITH_TIMEOUT(pushed(relay, "sound"), sessionMs);

        QTRY_COMPARE_WITH_TIMEOUT(nursery.field("armed"), QStringLiteral("armed"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(second.field("armed"), QStringLiteral("armed"), sessionMs);

        // Armed: both viewers alerted, the event log names the camera, the relay pushes.
        nurseryFrom = nursery.mark();
        secondFrom = second.mark();
        playMotion(camera);
        QTRY_VERIFY_WITH_TIMEOUT(nursery.seen(nurseryFrom, "alertReason", QStringLiteral("motion")), sessionMs);
        QTRY_VERIFY_WITH_TIMEOUT(second.seen(secondFrom, "alertReason", QStringLiteral("motion")), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(nursery.field("alert"), QStringLiteral("false"), sessionMs); // the end came too
        // One motion, two labels: each viewer records the event under its own --name, not under a
        // name supplied by the camera.
        QVERIFY(nursery.seen(nurseryFrom, "lastEvent", QStringLiteral(R"({"kind":"motion","label":"Nursery"})")));
        QVERIFY(second.seen(secondFrom, "lastEvent", QStringLiteral(R"({"kind":"motion","label":"Hall"})")));
        QTRY_VERIFY_WITH_TIMEOUT(pushed(relay, "motion"), sessionMs);
        QVERIFY(!relay.log().contains(QLatin1String("test-device-token")));

        nurseryFrom = nursery.mark();
        camera.write("sound on");
        QTRY_VERIFY_WITH_TIMEOUT(nursery.seen(nurseryFrom, "alertReason", QStringLiteral("sound")), sessionMs);
        camera.write("sound off");
        QTRY_COMPARE_WITH_TIMEOUT(nursery.field("alert"), QStringLiteral("false"), sessionMs);
        QVERIFY(nursery.seen(nurseryFrom, "lastEvent", QStringLiteral(R"({"kind":"sound","label":"Nursery"})")));

        // A viewer that restarts reads the armed state back from the relay and is alerted again.
        nursery.process().closeWriteChannel();
        QVERIFY(nursery.process().waitForFinished(sessionMs));
        LiveCliProcess restarted(viewerArguments(pin, QStringLiteral("Nursery"), longArming), relay.baseUrl());
        QTRY_COMPARE_WITH_TIMEOUT(restarted.field("status"), QStringLiteral("connected"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(restarted.field("armed"), QStringLiteral("armed"), sessionMs);
        const auto restartedFrom = restarted.mark();
        playMotion(camera);
        QTRY_VERIFY_WITH_TIMEOUT(restarted.seen(restartedFrom, "alertReason", QStringLiteral("motion")), sessionMs);

        // Disarmed again: nothing.
        second.write("disarm");
        QTRY_COMPARE_WITH_TIMEOUT(second.field("armed"), QStringLiteral("disarmed"), sessionMs);
        // The last motion alert must have ended on this viewer before the mark is taken; otherwise
        // its remaining state could be mistaken for a new alert.
        QTRY_COMPARE_WITH_TIMEOUT(second.field("alert"), QStringLiteral("false"), sessionMs);
        secondFrom = second.mark();
        playMotion(camera);
        QVERIFY(!second.seen(secondFrom, "alert", QStringLiteral("true")));
    }

    void armedStateSurvivesARelayRestart()
    {
        // The data folder is shared by both relay processes and is declared before them, so it is
        // removed only after the relay has gone. The port is fixed for both, which keeps the
        // camera's URL valid across the restart.
        QTemporaryDir relayData;
        const int port = freePort();
        const QStringList relayArguments{QStringLiteral("--guess-exempt-loopback")};
        auto relay = std::make_unique<RelayProcess>(relayArguments, relayData.path(), port);
        const QString url = relay->baseUrl();
        LiveCliProcess camera(cameraArguments(), url);
        QTRY_VERIFY_WITH_TIMEOUT(camera.field("pin").size() == 6, sessionMs);
        const QString pin = camera.field("pin");
        {
            // This viewer lives in its own scope and has exited before the relay stops. The armed
            // state seen later therefore cannot come from a viewer that was still running.
            LiveCliProcess viewer(viewerArguments(pin, QStringLiteral("Nursery"), QStringLiteral("0.5")), url);
            QTRY_COMPARE_WITH_TIMEOUT(viewer.field("status"), QStringLiteral("connected"), sessionMs);
            viewer.write("arm");
            QTRY_COMPARE_WITH_TIMEOUT(viewer.field("armed"), QStringLiteral("armed"), sessionMs);
            viewer.process().closeWriteChannel();
            QVERIFY(viewer.process().waitForFinished(sessionMs));
        }
        // Needed before the assignment: make_unique starts the new relay before the old object is
        // destroyed, so without stop() both would want the same port.
        relay->stop();
        relay = std::make_unique<RelayProcess>(relayArguments, relayData.path(), port);

        LiveCliProcess viewer(viewerArguments(pin, QStringLiteral("Nursery"), QStringLiteral("0.5")), url);
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("status"), QStringLiteral("connected"), sessionMs);
        // No arm command was written to this viewer, so the state must have come through the
        // relay's data folder. The same camera process then has to be back in the room for the
        // motion to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("armed"), QStringLiteral("armed"), sessionMs);
        const auto from = viewer.mark();
        playMotion(camera);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.seen(from, "alertReason", QStringLiteral("motion")), sessionMs);
    }

    // The relay is away while the picture flows peer to peer: an alert raised then reaches the
    // armed viewer and the relay's push once the relay is back, and a disarm made then is sent
    // again until the relay has it, the viewer saying it is not saved meanwhile.
    void aRelayOutageLosesNoAlertAndNoArmedState()
    {
        QTemporaryDir relayData;
        const int port = freePort();
        const QStringList relayArguments{QStringLiteral("--guess-exempt-loopback")};
        auto relay = std::make_unique<RelayProcess>(relayArguments, relayData.path(), port);
        // One report that outlasts the outage: no later detection can stand in for it.
        const QStringList longHold{QStringLiteral("--motion-hold"), QStringLiteral("120")};
        LiveCliProcess camera(cameraArguments(longHold), relay->baseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(camera.field("pin").size() == 6, sessionMs);
        const QString pin = camera.field("pin");
        LiveCliProcess viewer(viewerArguments(pin, QStringLiteral("Nursery"), QStringLiteral("0.5")), relay->baseUrl());
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("status"), QStringLiteral("connected"), sessionMs);
        viewer.write("arm");
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("armed"), QStringLiteral("armed"), sessionMs);
        QVERIFY(registerDevice(*relay, pin, true));
        QTRY_COMPARE_WITH_TIMEOUT(relayArmed(*relay, pin), std::optional(true), sessionMs);

        relay->stop();
        auto from = viewer.mark();
        const auto cameraFrom = camera.mark();
        camera.write("motion on");
        QTRY_VERIFY_WITH_TIMEOUT(camera.seen(cameraFrom, "alertReason", QStringLiteral("motion")), sessionMs);
        camera.write("motion off");
        QCOMPARE(viewer.field("status"), QStringLiteral("connected"));
        QVERIFY(!viewer.seen(from, "alert", QStringLiteral("true")));
        relay = std::make_unique<RelayProcess>(relayArguments, relayData.path(), port);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.seen(from, "alertReason", QStringLiteral("motion")), sessionMs);
        QTRY_VERIFY_WITH_TIMEOUT(pushed(*relay, "motion"), sessionMs);
        QCOMPARE(camera.field("alert"), QStringLiteral("true")); // the one report, still on
        viewer.write("dismiss");
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("alert"), QStringLiteral("false"), sessionMs);

        relay->stop();
        from = viewer.mark();
        viewer.write("disarm");
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("armed"), QStringLiteral("disarmed"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("armedSaved"), QStringLiteral("false"), sessionMs);
        relay = std::make_unique<RelayProcess>(relayArguments, relayData.path(), port);
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("armedSaved"), QStringLiteral("true"), sessionMs);
        QCOMPARE(relayArmed(*relay, pin), std::optional(false));
        QCOMPARE(viewer.field("armed"), QStringLiteral("disarmed"));
    }

    void connectionLostAlarm()
    {
        RelayProcess relay({QStringLiteral("--guess-exempt-loopback")});
        auto camera = std::make_unique<LiveCliProcess>(cameraArguments(), relay.baseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(camera->field("pin").size() == 6, sessionMs);
        const QString pin = camera->field("pin");
        LiveCliProcess viewer(viewerArguments(pin, QStringLiteral("Nursery"), QStringLiteral("0.5"),
                                              {QStringLiteral("--connection-lost-after"), QStringLiteral("1")}),
                              relay.baseUrl());
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("status"), QStringLiteral("connected"), sessionMs);
        viewer.write("arm");
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("armed"), QStringLiteral("armed"), sessionMs);

        // The station vanishes without hanging up: its silence rings the alarm, whether the status
        // chip still waits out its debounce or the link has been called failed already.
        ::kill(pid_t(camera->process().processId()), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("connectionLost"), QStringLiteral("true"), 2 * sessionMs);
        QVERIFY2(QStringList({QStringLiteral("connected"), QStringLiteral("reconnecting")}).contains(viewer.field("status")),
                 qPrintable(viewer.field("status")));
        QCOMPARE(viewer.field("lastEvent"), QStringLiteral(R"({"kind":"connectionLost","label":"Nursery"})"));
        viewer.write("dismiss");
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("connectionLost"), QStringLiteral("false"), sessionMs);
        // Dismissed: it stays quiet while the camera is still away.
        const auto from = viewer.mark();
        QTest::qWait(2500);
        QVERIFY(!viewer.seen(from, "connectionLost", QStringLiteral("true")));
    }
};

QTEST_GUILESS_MAIN(TestCliSecurity)

#include "test_cli_security.moc"
