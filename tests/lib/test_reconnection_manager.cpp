// The restart back-off: delays, one attempt at a time, and what disarming does to a running one.

#include "run_task.h"

#include "services/webrtc/reconnection_manager.h"

#include <QCoroTimer>
#include <QtTest>

using namespace nidora;
using namespace std::chrono_literals;

class TestReconnectionManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void delaysGrowFromTwoToTwentySeconds()
    {
        // The attempt does nothing because this test never arms the manager; delayFor can be asked
        // for any attempt number.
        ReconnectionManager manager([]() -> QCoro::Task<> { co_return; });
        // The delay doubles from 2000 ms: attempt 3 gives 16000, and attempt 4 would give 32000
        // but is held at 20000.
        const QList<qint64> expected{2000, 4000, 8000, 16000, 20000, 20000, 20000};
        for (int attempt = 0; attempt < expected.size(); ++attempt)
            QCOMPARE(qint64(manager.delayFor(attempt).count()), expected.at(attempt));
        // Doubling a thousand times would overflow any integer type, so the limit has to hold for
        // huge attempt numbers too.
        QCOMPARE(qint64(manager.delayFor(1000).count()), qint64(20000));
    }

    void attemptsRepeatUntilDisarmedAndTheCountRestarts()
    {
        int runs = 0;
        ReconnectionManager manager([&runs]() -> QCoro::Task<> {
            ++runs;
            co_return;
        }, ReconnectionManager::Timings{5ms, 20ms});
        manager.arm(QStringLiteral("failed"));
        // Checked before the event loop turns again: arming schedules an attempt and leaves the
        // manager waiting.
        QVERIFY(manager.isWaiting());
        QTRY_VERIFY(runs >= 3);
        QCOMPARE(manager.attempt(), runs);
        manager.disarm();
        // Taken right after the disarm, with no event loop turn between, so a later run would make
        // the counts differ.
        const int after = runs;
        QCOMPARE(manager.attempt(), 0);
        // Much longer than the 5 and 20 ms timings, so a timer that survived the disarm would have
        // fired.
        QTest::qWait(100);
        QCOMPARE(runs, after);
    }

    void oneAttemptAtATimeAndADisarmLetsTheRunningOneFinishWithoutANext()
    {
        int running = 0;
        int maxRunning = 0;
        int finished = 0;
        // Keeps the attempt open until the test sets it. The lambda refers to these locals, so the
        // attempt must finish before the test returns.
        bool release = false;
        ReconnectionManager manager([&]() -> QCoro::Task<> {
            ++running;
            maxRunning = std::max(maxRunning, running);
            while (!release)
                co_await QCoro::sleepFor(5ms);
            --running;
            ++finished;
        }, ReconnectionManager::Timings{5ms, 5ms});
        manager.arm(QStringLiteral("failed"));
        QTRY_VERIFY(manager.isInFlight());
        manager.arm(QStringLiteral("again")); // only logs while an attempt runs
        // Ten times the configured 5 ms, enough for a second attempt to start and raise maxRunning
        // to 2.
        QTest::qWait(50);
        QCOMPARE(maxRunning, 1);
        // Disarmed while the attempt is still blocked and released only afterwards, so finished
        // reaching 1 shows that the disarm didn't cut it off.
        manager.disarm();
        release = true;
        QTRY_COMPARE(finished, 1);
        QTest::qWait(50);
        QCOMPARE(finished, 1);
        QVERIFY(!manager.isWaiting());
    }

    void aFailedAttemptIsFollowedByTheNext()
    {
        int runs = 0;
        ReconnectionManager manager([&runs]() -> QCoro::Task<> {
            ++runs;
            throw std::runtime_error("relay unreachable");
            // Never reached, but it makes the lambda a coroutine: the exception is then kept in
            // the task and comes out when it is awaited, not when the lambda is called.
            co_return;
        }, ReconnectionManager::Timings{5ms, 10ms});
        manager.arm(QStringLiteral("ice-connect-timeout"));
        QTRY_VERIFY(runs >= 2);
        QVERIFY(manager.isArmed());
        manager.disarm();
    }
};

QTEST_GUILESS_MAIN(TestReconnectionManager)

#include "test_reconnection_manager.moc"
