/*
 * Runs PushNotificationService against a scripted relay and compares the exact JSON it sends, what
 * it makes of the replies and the debug lines it writes. The service asks a callback in its
 * options for the relay's address. Room keys are trimmed, and those without six digits are passed
 * over. A failed request does not throw: the caller gets no answer or false, a debug line may tell
 * why, and lastFailure() keeps the details until a later request succeeds. Tests therefore run
 * each task to its end before they look at the requests or the failure.
 */
#include "services/push/push_notification_service.h"

#include "run_task.h"
#include "scripted_relay.h"

#include <QRegularExpression>
#include <QTest>

using namespace nidora;
using namespace std::chrono_literals;
using Reply = ScriptedRelay::Reply;

namespace {

PushNotificationService::Options optionsFor(const ScriptedRelay& relay)
{
    PushNotificationService::Options options;
    // The URL is copied into the callback, so the options hold no reference to the relay.
    options.endpoint = [url = relay.endpoint()] { return url; };
    return options;
}

// Gives the same reply to each request, whatever its action. The reply is captured by value
// because the script is used after this function has returned.
ScriptedRelay::Script always(Reply reply)
{
    return [reply](const ScriptedRelay::Request&) { return reply; };
}

} // namespace

class TestPushNotificationService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setArmedSendsTheRoomKeyInOrder()
    {
        ScriptedRelay relay(always(ScriptedRelay::json(R"({"ok":true})")));
        PushNotificationService push(optionsFor(relay));
        runTask(push.setRoomArmed(true, QStringLiteral(" 123456 ")));
        // Set between two requests, so the second body alone carries the token. Without a token
        // the field is left out, not sent empty.
        push.setDeviceToken(QStringLiteral("device-token"));
        runTask(push.setRoomArmed(false, QStringLiteral("123456")));
        runTask(push.setRoomArmed(true, QStringLiteral("12345"))); // not a room key: nothing sent

        const auto requests = relay.requests("set_armed");
        QCOMPARE(requests.size(), 2);
        // Compared as bytes, so the order of the fields counts too, and the spaces around the room
        // key must be gone.
        QCOMPARE(requests[0].body, QByteArray(R"({"action":"set_armed","roomId":"123456","armed":true,"platform":"android"})"));
        QCOMPARE(requests[1].body, QByteArray(R"({"action":"set_armed","roomId":"123456","armed":false,)"
                                              R"("deviceToken":"device-token","platform":"android"})"));
        QCOMPARE(requests[0].headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(requests[0].headers.value("accept"), QByteArray("application/json"));
        // Disarming does not take a room off the list, the second call does not list it twice, and
        // the refused key was not added.
        QCOMPARE(push.rooms(), QStringList{QStringLiteral("123456")});
    }

    void registerKeepsDistinctRoomKeys()
    {
        PushNotificationService push(PushNotificationService::Options{[] { return QUrl(); }, {}, 6000ms});
        // Two of the five keys remain: the third equals the first after trimming, and the last two
        // have five and seven digits.
        runTask(push.registerForRooms({QStringLiteral("111111"), QStringLiteral(" 222222"), QStringLiteral("111111 "),
                                       QStringLiteral("33333"), QStringLiteral("4444444")}));
        // A second call adds to the list. It neither replaces it nor enters 222222 again.
        runTask(push.registerForRooms({QStringLiteral("222222")}));
        QCOMPARE(push.rooms(), (QStringList{QStringLiteral("111111"), QStringLiteral("222222")}));
    }

    void fetchArmedReadsOnlyAValidAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expected"); // -1: no answer, 0: false, 1: true
        QTest::addColumn<QString>("debugLine");
        QTest::newRow("armed") << 200 << QByteArray(R"({"ok":true,"armed":true})") << 1 << QString();
        QTest::newRow("disarmed") << 200 << QByteArray(R"({"ok":true,"armed":false})") << 0 << QString();
        // With ok true, a missing armed counts as disarmed. With ok false, in the next row, there
        // is no answer at all, even though armed is true.
        QTest::newRow("armed missing") << 200 << QByteArray(R"({"ok":true})") << 0 << QString();
        QTest::newRow("not ok") << 200 << QByteArray(R"({"ok":false,"armed":true})") << -1 << QString();
        // Valid JSON but not an object: no answer, and no debug line either.
        QTest::newRow("list") << 200 << QByteArray(R"([true])") << -1 << QString();
        QTest::newRow("server error") << 500 << QByteArray("boom") << -1 << QStringLiteral("^get_armed HTTP 500: boom$");
        // The pattern has no end mark because the parser's own message follows; the row above
        // fixes the whole line.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << -1 << QStringLiteral("^get_armed failed: ");
    }
    void fetchArmedReadsOnlyAValidAnswer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        QFETCH(QString, debugLine);
        ScriptedRelay relay(always(Reply{status, body, "application/json"}));
        PushNotificationService push(optionsFor(relay));
        // Has to be announced before the request. Qt Test fails the row if the line does not come,
        // so this also checks that it is written.
        if (!debugLine.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(debugLine));
        const auto armed = runTask(push.fetchRoomArmed(QStringLiteral("654321 ")));
        // Folds the three states of the optional into the numbers used by the rows, so that no
        // answer and disarmed stay apart.
        QCOMPARE(armed.has_value() ? int(*armed) : -1, expected);
        QCOMPARE(relay.requests().first().body, QByteArray(R"({"action":"get_armed","roomId":"654321"})"));
    }

    // What a diagnostic front end can tell about the last request; callers still see no answer.
    void lastFailureTellsWhyThereWasNoAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("failureStatus"); // -1: no failure recorded
        QTest::addColumn<QString>("failureDetail");
        QTest::addColumn<QStringList>("debugLines");
        QTest::newRow("answered") << 200 << QByteArray(R"({"ok":true,"armed":false})") << -1 << QString() << QStringList();
        QTest::newRow("token refused") << 403 << QByteArray(R"({"ok":false,"error":"forbidden"})") << 403
                                       << QStringLiteral(R"({"ok":false,"error":"forbidden"})")
                                       << QStringList{QStringLiteral("^Push API set_armed HTTP 403"), QStringLiteral("^get_armed HTTP 403")};
        QTest::newRow("not ok") << 200 << QByteArray(R"({"ok":false})") << 200 << QStringLiteral(R"({"ok":false})") << QStringList();
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << 200 << QStringLiteral("<html>")
                                  << QStringList{QStringLiteral("^get_armed failed: ")};
    }
    void lastFailureTellsWhyThereWasNoAnswer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, failureStatus);
        QFETCH(QString, failureDetail);
        QFETCH(QStringList, debugLines);
        ScriptedRelay relay(always(Reply{status, body, "application/json"}));
        PushNotificationService push(optionsFor(relay));
        // The refused token logs a line in both rounds, the reply that is not JSON in the get
        // round alone, and the other rows none.
        for (const QString& line : debugLines)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(line));
        for (int round = 0; round < 2; ++round) { // set and get alike
            if (round == 0)
                runTask(push.setRoomArmed(false, QStringLiteral("654321")));
            else
                runTask(push.fetchRoomArmed(QStringLiteral("654321")));
            // Round 0 sets and round 1 gets. A set goes by the HTTP status alone, so status 200
            // with ok false or with no JSON is no failure there, while a get also needs a usable
            // answer. The row answered has -1 and expects no failure in either round.
            const bool expectFailure = failureStatus >= 0 && (round == 1 || status >= 400);
            QCOMPARE(push.lastFailure().has_value(), expectFailure);
            if (expectFailure) {
                QCOMPARE(push.lastFailure()->status, failureStatus);
                // The detail is the body as the relay sent it, not a message taken out of it.
                QCOMPARE(push.lastFailure()->detail, failureDetail);
            }
        }
        // A later request that gets through clears it.
        relay.setScript(always(ScriptedRelay::json(R"({"ok":true,"armed":true})")));
        QCOMPARE(runTask(push.fetchRoomArmed(QStringLiteral("654321"))), std::optional(true));
        QVERIFY(!push.lastFailure());
    }

    void aRelayThatCannotBeReachedIsAFailureWithoutStatus()
    {
        // Listening for a moment yields a port that was free. Once it is closed nothing listens
        // there, so the connection is refused at once and no time limit has to run out.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The port must be read before close(); a server that no longer listens reports 0.
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/signal.php").arg(closed.serverPort()));
        closed.close();
        PushNotificationService push(PushNotificationService::Options{[url] { return url; }, {}, 6000ms});
        QTest::ignoreMessage(QtDebugMsg, "get_armed failed: Connection refused");
        QVERIFY(!runTask(push.fetchRoomArmed(QStringLiteral("123456"))));
        // 0 means that no HTTP reply came at all, so the detail holds the network error in place
        // of a body.
        QCOMPARE(push.lastFailure()->status, 0);
        QCOMPARE(push.lastFailure()->detail, QStringLiteral("Connection refused"));
    }

    void anyRoomArmedAsksEachDistinctRoomInTurn()
    {
        // Declared before the relay, whose script refers to it, so it is destroyed after the
        // relay.
        QList<std::string> asked;
        ScriptedRelay relay([&](const ScriptedRelay::Request& request) {
            const std::string room = request.json()["roomId"];
            asked << room;
            return ScriptedRelay::json(room == "333333" ? R"({"ok":true,"armed":true})" : R"({"ok":true,"armed":false})");
        });
        PushNotificationService push(optionsFor(relay));
        // The second key equals the first after trimming and 12 is no room key, so neither is
        // asked. 333333 is armed, which ends the search before 444444.
        QVERIFY(runTask(push.anyRoomArmed({QStringLiteral("111111"), QStringLiteral(" 111111"), QStringLiteral("12"),
                                           QStringLiteral("333333"), QStringLiteral("444444")})));
        QCOMPARE(asked, (QList<std::string>{"111111", "333333"}));

        relay.setScript(always(ScriptedRelay::json("down", 500)));
        // One call covers one message, and two are due: a failed request does not end the search,
        // so the second room is asked as well. With no answer from either, the result is false.
        QTest::ignoreMessage(QtDebugMsg, "get_armed HTTP 500: down");
        QTest::ignoreMessage(QtDebugMsg, "get_armed HTTP 500: down");
        QVERIFY(!runTask(push.anyRoomArmed({QStringLiteral("111111"), QStringLiteral("222222")})));
    }

    void motionAlertsAndTheirFailuresAreLogged()
    {
        ScriptedRelay relay(always(ScriptedRelay::json(R"({"error":"rate"})", 429)));
        PushNotificationService push(optionsFor(relay));
        QTest::ignoreMessage(QtDebugMsg, R"(Push API motion_alert HTTP 429: {"error":"rate"})");
        // No label is given, so the body has no label field. The task ends normally despite status
        // 429, and the debug line is the sign of the failure.
        runTask(push.reportMotionAlert(std::nullopt, QStringLiteral("sound"), QStringLiteral("123456")));
        relay.setScript(always(ScriptedRelay::json("{}")));
        // An empty label is treated like a missing one: the field is left out.
        runTask(push.reportMotionAlert(QString(), QStringLiteral("motion"), QStringLiteral("123456")));
        runTask(push.reportMotionAlert(QStringLiteral("Nursery"), QStringLiteral("motion"), QStringLiteral("123456")));
        const auto requests = relay.requests("motion_alert");
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].body, QByteArray(R"({"action":"motion_alert","roomId":"123456","reason":"sound"})"));
        QCOMPARE(requests[1].body, QByteArray(R"({"action":"motion_alert","roomId":"123456","reason":"motion"})"));
        QCOMPARE(requests[2].body,
                 QByteArray(R"({"action":"motion_alert","roomId":"123456","reason":"motion","label":"Nursery"})"));
    }

    void aRelayThatNeverAnswersIsGivenUp()
    {
        // An empty optional makes the relay send no reply, so the request can end only through the
        // client's own limit.
        ScriptedRelay relay([](const ScriptedRelay::Request&) { return std::optional<Reply>(); });
        auto options = optionsFor(relay);
        // Short, because the test waits out the limit twice: it applies to the set and the get
        // separately.
        options.requestLimit = 50ms;
        PushNotificationService push(options);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Push API set_armed failed: Request timed out")));
        runTask(push.setRoomArmed(true, QStringLiteral("123456")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^get_armed failed: Request timed out")));
        QVERIFY(!runTask(push.fetchRoomArmed(QStringLiteral("123456"))).has_value());
    }
};

// The relay and the tasks need an event loop but no window system.
QTEST_GUILESS_MAIN(TestPushNotificationService)
#include "test_push_notification_service.moc"
