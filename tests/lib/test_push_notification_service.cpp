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
    options.endpoint = [url = relay.endpoint()] { return url; };
    return options;
}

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
        push.setDeviceToken(QStringLiteral("device-token"));
        runTask(push.setRoomArmed(false, QStringLiteral("123456")));
        runTask(push.setRoomArmed(true, QStringLiteral("12345"))); // not a room key: nothing sent

        const auto requests = relay.requests("set_armed");
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].body, QByteArray(R"({"action":"set_armed","roomId":"123456","armed":true,"platform":"android"})"));
        QCOMPARE(requests[1].body, QByteArray(R"({"action":"set_armed","roomId":"123456","armed":false,)"
                                              R"("deviceToken":"device-token","platform":"android"})"));
        QCOMPARE(requests[0].headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(requests[0].headers.value("accept"), QByteArray("application/json"));
        QCOMPARE(push.rooms(), QStringList{QStringLiteral("123456")});
    }

    void registerKeepsDistinctRoomKeys()
    {
        PushNotificationService push(PushNotificationService::Options{[] { return QUrl(); }, {}, 6000ms});
        runTask(push.registerForRooms({QStringLiteral("111111"), QStringLiteral(" 222222"), QStringLiteral("111111 "),
                                       QStringLiteral("33333"), QStringLiteral("4444444")}));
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
        QTest::newRow("armed missing") << 200 << QByteArray(R"({"ok":true})") << 0 << QString();
        QTest::newRow("not ok") << 200 << QByteArray(R"({"ok":false,"armed":true})") << -1 << QString();
        QTest::newRow("list") << 200 << QByteArray(R"([true])") << -1 << QString();
        QTest::newRow("server error") << 500 << QByteArray("boom") << -1 << QStringLiteral("^get_armed HTTP 500: boom$");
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
        if (!debugLine.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(debugLine));
        const auto armed = runTask(push.fetchRoomArmed(QStringLiteral("654321 ")));
        QCOMPARE(armed.has_value() ? int(*armed) : -1, expected);
        QCOMPARE(relay.requests().first().body, QByteArray(R"({"action":"get_armed","roomId":"654321"})"));
    }

    void anyRoomArmedAsksEachDistinctRoomInTurn()
    {
        QList<std::string> asked;
        ScriptedRelay relay([&](const ScriptedRelay::Request& request) {
            const std::string room = request.json()["roomId"];
            asked << room;
            return ScriptedRelay::json(room == "333333" ? R"({"ok":true,"armed":true})" : R"({"ok":true,"armed":false})");
        });
        PushNotificationService push(optionsFor(relay));
        QVERIFY(runTask(push.anyRoomArmed({QStringLiteral("111111"), QStringLiteral(" 111111"), QStringLiteral("12"),
                                           QStringLiteral("333333"), QStringLiteral("444444")})));
        QCOMPARE(asked, (QList<std::string>{"111111", "333333"}));

        relay.setScript(always(ScriptedRelay::json("down", 500)));
        QTest::ignoreMessage(QtDebugMsg, "get_armed HTTP 500: down");
        QTest::ignoreMessage(QtDebugMsg, "get_armed HTTP 500: down");
        QVERIFY(!runTask(push.anyRoomArmed({QStringLiteral("111111"), QStringLiteral("222222")})));
    }

    void motionAlertsAndTheirFailuresAreLogged()
    {
        ScriptedRelay relay(always(ScriptedRelay::json(R"({"error":"rate"})", 429)));
        PushNotificationService push(optionsFor(relay));
        QTest::ignoreMessage(QtDebugMsg, R"(Push API motion_alert HTTP 429: {"error":"rate"})");
        runTask(push.reportMotionAlert(std::nullopt, QStringLiteral("sound"), QStringLiteral("123456")));
        relay.setScript(always(ScriptedRelay::json("{}")));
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
        ScriptedRelay relay([](const ScriptedRelay::Request&) { return std::optional<Reply>(); });
        auto options = optionsFor(relay);
        options.requestLimit = 50ms;
        PushNotificationService push(options);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Push API set_armed failed: Request timed out")));
        runTask(push.setRoomArmed(true, QStringLiteral("123456")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^get_armed failed: Request timed out")));
        QVERIFY(!runTask(push.fetchRoomArmed(QStringLiteral("123456"))).has_value());
    }
};

QTEST_GUILESS_MAIN(TestPushNotificationService)
#include "test_push_notification_service.moc"
