/*
 * Drives a SignalingService against a ScriptedRelay whose handler decides each answer, then
 * compares the requests the relay recorded, the pauses the client asked for and the messages its
 * listeners received. Coroutine calls go through runTask when the test needs their result at once.
 * Calls that must still be suspended while the client is deleted are wrapped in recordOutcome,
 * which leaves their end in a shared Outcome. Polling goes on after joinRoom has returned, so its
 * effects are awaited with QTRY macros, which keep the event loop running. A handler that returns
 * no reply leaves the request open until releaseHeld answers it.
 */
#include "services/signaling/signaling_service.h"

#include "scripted_relay.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "run_task.h"

using namespace nidora;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Reply = ScriptedRelay::Reply;

namespace {

// Goes through the event loop once with a zero-length timer, so the caller really suspends and
// resumes later, as it would after a real pause. Sockets and other timers get their turn between
// two attempts.
QCoro::Task<> yieldOnce()
{
    co_await QCoro::sleepFor(0ms);
}

// Records every pause the client asks for and returns at once.
struct Pauses
{
    // Held through a shared pointer because the sleeper is copied into the service's options: the
    // copy inside the service and the test then append to and read the same list.
    std::shared_ptr<QList<qint64>> taken = std::make_shared<QList<qint64>>();

    SignalingService::Sleeper sleeper() const
    {
        // The lambda takes its own reference to the list rather than capturing this, so it stays
        // usable even if the service outlives the Pauses object.
        return [taken = taken](std::chrono::milliseconds delay) {
            taken->append(delay.count());
            return yieldOnce();
        };
    }
};

// Sets just the endpoint and the sleeper; the remaining options keep their defaults, so the pause
// lengths a test reads from Pauses are the service's own. The URL is copied into the lambda, which
// therefore holds no reference to the relay.
SignalingService::Options optionsFor(const ScriptedRelay& relay, const Pauses& pauses)
{
    SignalingService::Options options;
    options.endpoint = [url = relay.endpoint()] { return url; };
    options.sleep = pauses.sleeper();
    return options;
}

// A relay that accepts the reachability check, joins and hang-ups, and answers polls from a queue;
// once the queue is empty, polls are held open like a real relay's.
struct RelayWithPolls
{
    // Declared before the relay, so it is built first and destroyed last, and the handler never
    // sees a dead queue. The handler captures this, so the struct has to stay at the address where
    // it was built.
    QList<Reply> pollAnswers;
    ScriptedRelay relay{[this](const ScriptedRelay::Request& request) -> std::optional<Reply> {
        if (request.method == "GET")
            return ScriptedRelay::json(R"({"ok":true})");
        if (request.action() == "poll") {
            if (pollAnswers.isEmpty())
                return std::nullopt;
            // Each answer is used once, in list order. With n answers queued, the relay therefore
            // sees n + 1 polls: n answered and one left open, which gives the tests a fixed number
            // to wait for.
            return pollAnswers.takeFirst();
        }
        // Catches every remaining action, so a plain send succeeds as well.
        return ScriptedRelay::json(R"({"ok":true})");
    }};
};

// Parses into the ordered JSON type, so a payload keeps its keys in written order. The
// byte-for-byte comparison of a sent message depends on that.
SignalingMessage decoded(const char* wire)
{
    return SignalingMessage::fromJson(Json::parse(wire));
}

// How a task that nobody awaits ended.
struct Outcome
{
    bool finished = false;
    QString error;
};

// Takes the task by value so that the coroutine's frame owns it for as long as it waits. The
// outcome is shared for a similar reason: it can be written whenever the task ends, whoever else
// still holds it.
QCoro::Task<> recordOutcome(QCoro::Task<> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        outcome->error = QString::fromUtf8(error.what());
    }
    // Set last and on both paths, so a test that sees finished can rely on error being final; an
    // empty error means the task ended normally.
    outcome->finished = true;
}

// A pause that lasts until the test opens the gate.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// The parameter lives in the coroutine's frame and keeps the Gate alive during the wait. A signal
// emitted before the wait has begun is not remembered, so a test must first make sure that the
// pause was reached.
QCoro::Task<> waitForGate(std::shared_ptr<Gate> gate)
{
    co_await qCoro(gate.get(), &Gate::opened);
}

} // namespace

// The class has no fields: each slot builds its own relay and client, so the slots do not depend
// on the order they run in.
class TestSignalingService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void peerIds()
    {
        const QRegularExpression shape(QStringLiteral("^[0-9a-z]{10}$"));
        const SignalingService first;
        const SignalingService second;
        QVERIFY(shape.match(first.peerId()).hasMatch());
        QVERIFY(shape.match(second.peerId()).hasMatch());
        QVERIFY(first.peerId() != second.peerId());
    }

    void connectFailsAfterThreeAttempts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("not ok") << 200 << QByteArray(R"({"ok": false})") << QStringLiteral(R"(Signaling not OK: {"ok": false})");
        // A number that would count as true in a looser check is refused too: ok has to be the
        // JSON boolean.
        QTest::newRow("ok not true") << 200 << QByteArray(R"({"ok": 1})") << QStringLiteral(R"(Signaling not OK: {"ok": 1})");
        // The body alone would pass, so this row shows that the HTTP status is judged first and
        // that the error then names the status and not the body.
        QTest::newRow("unavailable") << 503 << QByteArray(R"({"ok": true})") << QStringLiteral("Signaling HTTP 503");
    }
    void connectFailsAfterThreeAttempts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        ScriptedRelay relay([&](const auto&) { return Reply{status, body, "application/json"}; });
        Pauses pauses;
        SignalingService signaling(optionsFor(relay, pauses));
        for (int attempt = 1; attempt <= 3; ++attempt) {
            // QTest fails a test whose announced message never appears, so these lines also assert
            // that each attempt logs its number and its reason. They have to be registered before
            // connect runs.
            QTest::ignoreMessage(QtDebugMsg,
                                 qPrintable(QStringLiteral("Signaling connect attempt %1 failed: %2").arg(attempt).arg(error)));
        }
        try {
            runTask(signaling.connect());
            QFAIL("connect must fail");
        } catch (const SignalingError& failure) {
            QCOMPARE(QString::fromUtf8(failure.what()), error);
        }
        QVERIFY(!signaling.isConnected());
        QCOMPARE(relay.requests("GET").size(), 3);
        // The pause grows by 500 ms with each failure: 1 x 500 after the first, 2 x 500 after the
        // second. The third failure goes straight to the caller, so no third pause is recorded.
        QCOMPARE(*pauses.taken, (QList<qint64>{500, 1000}));
        // A fresh HTTP client, so a fresh connection, for each retry.
        QCOMPARE(relay.connections(), 3);
    }

    void connectRecoversOnALaterAttempt()
    {
        int gets = 0;
        ScriptedRelay relay([&](const auto&) {
            // The first and second GET get a body that is no JSON, the third a good one, so
            // success comes on the last attempt allowed.
            return ++gets < 3 ? ScriptedRelay::json("not json") : ScriptedRelay::json(R"({"ok":true})");
        });
        Pauses pauses;
        SignalingService signaling(optionsFor(relay, pauses));
        // The wording after "failed: " comes from the JSON parser, so the pattern asks only for
        // the word "parse" in it.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Signaling connect attempt 1 failed: .*parse")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Signaling connect attempt 2 failed: ")));
        runTask(signaling.connect());
        QVERIFY(signaling.isConnected());
        QCOMPARE(signaling.since(), 0);
    }

    void requestsCarryTheirHeadersAndKeysInOrder()
    {
        RelayWithPolls fake;
        Pauses pauses;
        SignalingService signaling(optionsFor(fake.relay, pauses));
        runTask(signaling.connect());
        runTask(signaling.joinRoom(DeviceRole::parent, QStringLiteral("123456")));
        // joinRoom returns without waiting for a poll to be answered, so the test lets the event
        // loop run until the first one has arrived. The queue is empty, so that poll stays open
        // and the count stays at 1.
        QTRY_COMPARE(fake.relay.requests("poll").size(), 1);

        const auto get = fake.relay.requests("GET").first();
        QCOMPARE(get.headers.value("accept"), QByteArray("application/json"));
        QCOMPARE(get.headers.value("cache-control"), QByteArray("no-cache"));
        QCOMPARE(get.headers.value("user-agent"), QByteArray("Nidora/0.1"));
        // The check is a GET without a body, so it declares no content type; the POST requests
        // below do.
        QVERIFY(!get.headers.contains("content-type"));
        QCOMPARE(get.target, QByteArray("/signal.php?token=t"));

        const QString id = signaling.peerId();
        const auto join = fake.relay.requests("join").first();
        QCOMPARE(join.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(join.headers.value("cache-control"), QByteArray("no-cache"));
        // Compares raw bytes instead of parsed JSON, so a changed key order or an added key fails
        // the test too.
        QCOMPARE(join.body, QStringLiteral(R"({"action":"join","roomId":"123456","fromRole":"parent","fromPeerId":"%1"})").arg(id).toUtf8());
        QCOMPARE(fake.relay.requests("poll").first().body,
                 QStringLiteral(R"({"action":"poll","roomId":"123456","fromRole":"parent","fromPeerId":"%1","since":0,"wait":1})").arg(id).toUtf8());

        // The message has an empty roomId and no sender. The expected bytes show the service
        // filling in room, role and peer id from the joined session, and repeating toPeerId in the
        // envelope. The null sdpMid must survive as null and not disappear.
        SignalingMessage ice = decoded(R"({"type":"ice","roomId":"","toPeerId":"abc","payload":{"candidate":"c","sdpMid":null,"sdpMLineIndex":0}})");
        runTask(signaling.send(ice));
        QCOMPARE(fake.relay.requests("send").first().body,
                 QStringLiteral(R"({"action":"send","roomId":"123456","fromRole":"parent","fromPeerId":"%1","toPeerId":"abc",)"
                                R"("message":{"type":"ice","roomId":"123456","fromRole":"parent","fromPeerId":"%1","toPeerId":"abc",)"
                                R"("payload":{"candidate":"c","sdpMid":null,"sdpMLineIndex":0}}})").arg(id).toUtf8());

        // A hangup message becomes the relay's own hangup action, with no message envelope around
        // it.
        runTask(signaling.send(decoded(R"({"type":"hangup","roomId":"123456"})")));
        QCOMPARE(fake.relay.requests("hangup").first().body,
                 QStringLiteral(R"({"action":"hangup","roomId":"123456","fromRole":"parent","fromPeerId":"%1"})").arg(id).toUtf8());

        // A join message joins again instead of being sent.
        runTask(signaling.send(decoded(R"({"type":"join","roomId":""})")));
        QCOMPARE(fake.relay.requests("join").size(), 2);
        QCOMPARE(fake.relay.requests("send").size(), 1);

        runTask(signaling.disconnect());
        // One hangup came from the message sent above and one from disconnect, so sending the
        // message had not made the client forget its room.
        QCOMPARE(fake.relay.requests("hangup").size(), 2);
        QVERIFY(!signaling.isPolling() && !signaling.roomId());
    }

    void sendAndDisconnectOutsideARoom()
    {
        RelayWithPolls fake;
        Pauses pauses;
        SignalingService signaling(optionsFor(fake.relay, pauses));
        // Nothing has connected yet. The send throws and the disconnect after it ends quietly, and
        // the empty request list proves that neither of them reached the relay.
        QVERIFY_THROWS_EXCEPTION(SignalingError, runTask(signaling.send(decoded(R"({"type":"torch","roomId":"1"})"))));
        runTask(signaling.disconnect());
        QCOMPARE(fake.relay.requests().size(), 0);
        runTask(signaling.connect()); // connected, but no room yet
        try {
            // The message names a room itself, but that does not replace joining one: send still
            // fails, with the same error as for a client that is not connected.
            runTask(signaling.send(decoded(R"({"type":"torch","roomId":"1"})")));
            QFAIL("send outside a room must fail");
        } catch (const SignalingError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Signaling not connected"));
        }
    }

    void joinFailureIsPassedOnAndNoPollStarts()
    {
        ScriptedRelay relay([](const ScriptedRelay::Request& request) {
            // The GET succeeds so that connect passes; every other request gets the 400. The
            // expected error is made of the status and the unchanged body.
            return request.method == "GET" ? ScriptedRelay::json(R"({"ok":true})")
                                           : ScriptedRelay::json(R"({"error":"bad_room"})", 400);
        });
        Pauses pauses;
        SignalingService signaling(optionsFor(relay, pauses));
        runTask(signaling.connect());
        try {
            runTask(signaling.joinRoom(DeviceRole::baby, QStringLiteral("12")));
            QFAIL("join must fail");
        } catch (const SignalingError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral(R"(Signaling 400: {"error":"bad_room"})"));
        }
        QVERIFY(!signaling.isPolling());
    }

    void pollAnswersAreCheckedBeforeUse()
    {
        RelayWithPolls fake;
        // The same text as the offer in the last poll answer, kept here so that the delivered
        // message can be compared with a decoded copy.
        const char* offer = R"({"type":"offer","roomId":"123456","fromPeerId":"cam","payload":{"sdp":"v=0","type":"offer"}})";
        // Six answers, taken one per poll. The first two and the last are usable; a cursor given
        // as a string, messages given as an object and an array at the top level are each refused
        // as a whole.
        fake.pollAnswers = {
            ScriptedRelay::json(R"({"since":17.9,"messages":[]})"),
            ScriptedRelay::json(R"({"messages":null})"), // no cursor: keep 17
            ScriptedRelay::json(R"({"since":"40","messages":[{"type":"torch","roomId":"1"}]})"),
            ScriptedRelay::json(R"({"since":41,"messages":{"type":"torch","roomId":"1"}})"),
            ScriptedRelay::json(R"([1,2])"),
            ScriptedRelay::json(R"({"ok":true,"since":42,"messages":[3,{"type":"bogus","roomId":"123456"},)"
                                R"({"type":"offer","roomId":"123456","fromPeerId":"cam","payload":{"sdp":"v=0","type":"offer"}}]})"),
        };
        Pauses pauses;
        SignalingService signaling(optionsFor(fake.relay, pauses));
        QList<SignalingMessage> received;
        signaling.addListener([&](const SignalingMessage& message) { received << message; });
        runTask(signaling.connect());
        // The three refused answers fail in this order, each with a reason of its own, and all are
        // logged by the poll loop instead of being thrown at the caller.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Poll error: .*since")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Poll error: .*messages")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Poll error: Invalid signaling response")));
        runTask(signaling.joinRoom(DeviceRole::parent, QStringLiteral("123456")));
        // Six answered polls and a seventh that stays open, so the values read below can no longer
        // change.
        QTRY_COMPARE(fake.relay.requests("poll").size(), 7);

        const auto sinces = [&] {
            QList<qint64> values;
            for (const auto& poll : fake.relay.requests("poll"))
                values << poll.json()["since"].get<qint64>();
            return values;
        }();
        // Each value is the cursor left by the answer before it. 17.9 is cut to 17, the missing
        // cursor keeps 17, and the three refused answers do not move it, not even the one that
        // carried 41. Only the last answer advances it to 42. A failed poll is thus repeated from
        // the same place.
        QCOMPARE(sinces, (QList<qint64>{0, 17, 17, 17, 17, 17, 42}));
        QCOMPARE(*pauses.taken, (QList<qint64>{1000, 1000, 1000})); // one pause per failed poll
        // The bare 3 is dropped, whereas the message of an unfamiliar type is still delivered, as
        // unknown. A refused answer delivers nothing, so the torch messages in them do not count.
        QCOMPARE(received.size(), 2);
        QCOMPARE(received[0].type, PeerSignalType::unknown);
        QCOMPARE(received[1], decoded(offer));
    }

    void listenersMayChangeTheListOrFail()
    {
        RelayWithPolls fake;
        // Two messages in one answer; only the first has a payload, which is what makes the second
        // listener throw.
        fake.pollAnswers = {ScriptedRelay::json(
            R"({"since":2,"messages":[{"type":"torch","roomId":"1","payload":{"active":true}},{"type":"torch","roomId":"1"}]})")};
        Pauses pauses;
        SignalingService signaling(optionsFor(fake.relay, pauses));
        QStringList calls;
        // Declared before the call so that the lambda can refer to it. The handle is assigned by
        // the time a message can arrive, since polling starts only with joinRoom.
        SignalingService::ListenerHandle selfRemoving = 0;
        selfRemoving = signaling.addListener([&](const SignalingMessage&) {
            calls << QStringLiteral("self-removing");
            signaling.removeListener(selfRemoving);
        });
        signaling.addListener([&](const SignalingMessage& message) {
            calls << QStringLiteral("failing");
            if (message.payload)
                throw std::runtime_error("listener broke");
        });
        signaling.addListener([&](const SignalingMessage&) { calls << QStringLiteral("last"); });
        runTask(signaling.connect());
        QTest::ignoreMessage(QtDebugMsg, "Bad signal msg: listener broke");
        runTask(signaling.joinRoom(DeviceRole::baby, QStringLiteral("123456")));
        // First message: "self-removing", then "failing", which throws, so "last" is not reached.
        // Second message: the first listener is gone, "failing" returns normally and "last" runs.
        // That makes 2 + 2 calls, and removing an entry during delivery has not made the next
        // listener miss its turn.
        QTRY_COMPARE(calls.size(), 4);
        QCOMPARE(calls, (QStringList{QStringLiteral("self-removing"), QStringLiteral("failing"), QStringLiteral("failing"),
                                     QStringLiteral("last")}));
    }

    // Controllers dispose their client in the middle of pairing: whatever the client was waiting for
    // comes back to nothing, and the caller learns that instead of the client carrying on in freed
    // memory (run under AddressSanitizer to see the difference).
    void disposalDuringAWaitEndsTheCall_data()
    {
        QTest::addColumn<QString>("held"); // the request the relay holds while the client goes away
        QTest::addColumn<bool>("joinedBefore");
        QTest::newRow("connect: reachability check") << QStringLiteral("GET") << false;
        // Connecting again while in a room first sends a hangup for the old one, and that request
        // is the wait being interrupted.
        QTest::newRow("connect: leaving the previous room") << QStringLiteral("hangup") << true;
        QTest::newRow("join") << QStringLiteral("join") << false;
    }
    void disposalDuringAWaitEndsTheCall()
    {
        QFETCH(QString, held);
        QFETCH(bool, joinedBefore);
        const std::string heldAction = held.toStdString();
        ScriptedRelay relay([&](const ScriptedRelay::Request& request) -> std::optional<Reply> {
            // Polls are held in every row, so the background loop of a joined client stays at one
            // request and the count checked at the end means something.
            if (request.action() == heldAction || request.action() == "poll")
                return std::nullopt;
            return ScriptedRelay::json(R"({"ok":true})");
        });
        Pauses pauses;
        auto* signaling = new SignalingService(optionsFor(relay, pauses));
        // In the GET row the connect call is itself the one to interrupt, so it must not have run
        // before.
        if (held != QLatin1String("GET"))
            runTask(signaling->connect());
        if (joinedBefore)
            runTask(signaling->joinRoom(DeviceRole::parent, QStringLiteral("123456")));

        auto outcome = std::make_shared<Outcome>();
        QCoro::Task<> call = held == QLatin1String("join") ? signaling->joinRoom(DeviceRole::parent, QStringLiteral("123456"))
                                                           : signaling->connect();
        QCoro::Task<> running = recordOutcome(std::move(call), outcome);
        // Deleting the client is only meaningful once the call is suspended on its request, so the
        // test waits for the relay to have received it.
        QTRY_COMPARE(relay.requests(heldAction).size(), 1);
        delete signaling;
        // The answer is a good one on purpose: the call must fail because its client is gone, not
        // because the relay refused.
        relay.releaseHeld(ScriptedRelay::json(R"({"ok":true})"));

        QTRY_VERIFY(outcome->finished);
        QCOMPARE(outcome->error, QStringLiteral("Signaling client disposed"));
        // Every request has ended and its HTTP client is gone.
        QTRY_COMPARE(relay.openConnections(), 0);
        // A joined client had one poll open before the deletion. None may follow it, and in the
        // "join" row the accepted join must not start polling.
        QCOMPARE(relay.requests("poll").size(), joinedBefore ? 1 : 0);
    }

    void disposalDuringAPauseEndsConnect()
    {
        // Every check is refused, so connect reaches the pause after its first attempt.
        ScriptedRelay relay([](const auto&) { return ScriptedRelay::json(R"({"ok":false})"); });
        auto gate = std::make_shared<Gate>();
        int pauses = 0;
        SignalingService::Options options;
        options.endpoint = [url = relay.endpoint()] { return url; };
        // The gate is captured by value, so it does not die with the service's options while the
        // pause is waiting on it.
        options.sleep = [gate, &pauses](std::chrono::milliseconds) {
            ++pauses;
            return waitForGate(gate);
        };
        auto* signaling = new SignalingService(std::move(options));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Signaling connect attempt 1 failed: ")));
        auto outcome = std::make_shared<Outcome>();
        QCoro::Task<> call = signaling->connect();
        QCoro::Task<> running = recordOutcome(std::move(call), outcome);
        // The counter shows that the sleeper has been called, so the signal emitted below finds a
        // listener.
        QTRY_COMPARE(pauses, 1);
        delete signaling;
        Q_EMIT gate->opened();

        QTRY_VERIFY(outcome->finished);
        QCOMPARE(outcome->error, QStringLiteral("Signaling client disposed"));
        // A second GET would mean that the retry loop went on after its pause although the client
        // was deleted.
        QCOMPARE(relay.requests("GET").size(), 1);
    }

    void disposalDuringAHeldPollDeliversNothing()
    {
        RelayWithPolls fake;
        Pauses pauses;
        auto* signaling = new SignalingService(optionsFor(fake.relay, pauses));
        int delivered = 0;
        signaling->addListener([&](const SignalingMessage&) { ++delivered; });
        runTask(signaling->connect());
        runTask(signaling->joinRoom(DeviceRole::baby, QStringLiteral("123456")));
        QTRY_COMPARE(fake.relay.requests("poll").size(), 1);
        delete signaling;
        // The answer carries a valid message, so a loop that still delivered after the deletion
        // would raise the counter.
        fake.relay.releaseHeld(ScriptedRelay::json(R"({"since":1,"messages":[{"type":"torch","roomId":"123456"}]})"));

        // Has to come before the checks below: while the connection is still open, a count of 0
        // would prove nothing.
        QTRY_COMPARE(fake.relay.openConnections(), 0); // the poll came back and its loop ended
        QCOMPARE(delivered, 0);
        QCOMPARE(fake.relay.requests("poll").size(), 1);
    }

    // Protocol pauses must never end early; Qt's default coarse timers may fire up to 5 % early.
    void theRealPauseNeverEndsEarly()
    {
        // The sleeper the service uses by default, not the recording one of the other tests, so
        // this test spends real time.
        const SignalingService::Sleeper sleep = SignalingService::defaultOptions().sleep;
        QVERIFY(sleep);
        // An early end of 5 % would be 3, 5 and 7 ms for these lengths, large enough to show.
        // Three rounds each lower the chance that one late wake-up hides it.
        for (const auto pause : {std::chrono::milliseconds(60), std::chrono::milliseconds(100), std::chrono::milliseconds(140)}) {
            for (int round = 0; round < 3; ++round) {
                QElapsedTimer clock; // monotonic
                clock.start();
                runTask(sleep(pause));
                const qint64 elapsed = clock.nsecsElapsed();
                // Compares nanoseconds, 60,000,000 for the 60 ms pause, so even an end less than a
                // millisecond early fails. Only the lower bound is checked, since a busy machine
                // may wake up late.
                QVERIFY2(elapsed >= std::chrono::nanoseconds(pause).count(),
                         qPrintable(QStringLiteral("a pause of %1 ms ended after %2 ns").arg(pause.count()).arg(elapsed)));
            }
        }
    }

    void undecodableMessagesAreSkipped()
    {
        RelayWithPolls fake;
        // The first message has a number where roomId must be a string. It is logged and skipped
        // on its own, and the message after it in the same answer still arrives.
        fake.pollAnswers = {ScriptedRelay::json(
            R"({"since":1,"messages":[{"type":"torch","roomId":1},{"type":"torch","roomId":"1"}]})")};
        Pauses pauses;
        SignalingService signaling(optionsFor(fake.relay, pauses));
        int delivered = 0;
        signaling.addListener([&](const SignalingMessage&) { ++delivered; });
        runTask(signaling.connect());
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Bad signal msg: .*roomId")));
        runTask(signaling.joinRoom(DeviceRole::baby, QStringLiteral("123456")));
        QTRY_COMPARE(delivered, 1);
    }
};

// Provides a main with a QCoreApplication, which gives the event loop that sockets, timers and
// coroutines need without requiring a display.
QTEST_GUILESS_MAIN(TestSignalingService)
#include "test_signaling_service.moc"
