// Waiting for a signal with a time limit: each way the wait can end, including a signal that
// fires twice in a row (what crashed the window's start-up with --record).

#include "platform/next_signal.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

// Has nothing but the signal, so a wait on it ends only by what a test does: an emission, a time
// limit or its deletion.
class Emitter : public QObject
{
    Q_OBJECT
signals:
    void changed();
};

namespace {

// Counts how often the code after the wait runs, whichever way the wait ended. The emitter is not
// touched after co_await, because it may be deleted by then.
QCoro::Task<> waitAndCount(Emitter* emitter, int& resumed, std::optional<std::chrono::milliseconds> timeout)
{
    co_await nidora::nextSignal(emitter, &Emitter::changed, timeout);
    ++resumed;
}

} // namespace

class TestNextSignal : public QObject
{
    Q_OBJECT

private slots:
    void aBurstOfEmissionsResumesOnce_data()
    {
        QTest::addColumn<bool>("limited");
        QTest::newRow("with a time limit") << true;
        QTest::newRow("without") << false;
    }

    void aBurstOfEmissionsResumesOnce()
    {
        QFETCH(bool, limited);
        // An hour is far beyond the length of the test, so in both rows only the signal can end
        // the wait.
        const auto timeout = limited ? std::optional(std::chrono::milliseconds(1h)) : std::nullopt;
        Emitter emitter;
        int resumed = 0;
        for (int wait = 1; wait <= 3; ++wait) {
            // The zero timer fires once the event loop runs, when the wait is already listening.
            // All three emissions then come in one go, before the loop can do anything else.
            QTimer::singleShot(0, &emitter, [&emitter] {
                Q_EMIT emitter.changed();
                Q_EMIT emitter.changed();
                Q_EMIT emitter.changed();
            });
            runTask(waitAndCount(&emitter, resumed, timeout));
            // One more per round: a second resumption by the same burst would show here as 2 after
            // the first wait.
            QCOMPARE(resumed, wait);
        }
        // Whatever the burst left queued finds no wait to resume.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        Q_EMIT emitter.changed();
        QCoreApplication::processEvents();
        QCOMPARE(resumed, 3);
    }

    void theTimeLimitEndsAWaitForASilentObject()
    {
        Emitter emitter;
        int resumed = 0;
        runTask(waitAndCount(&emitter, resumed, 10ms));
        QCOMPARE(resumed, 1);
        // Comes after the limit has ended the wait, so it must not resume it a second time.
        Q_EMIT emitter.changed();
        QCoreApplication::processEvents();
        QCOMPARE(resumed, 1);
    }

    void anObjectThatGoesAwayEndsTheWait()
    {
        auto* emitter = new Emitter;
        int resumed = 0;
        // No time limit is given below, so the deletion, carried out by the event loop during the
        // wait, is the only thing that can end it.
        QTimer::singleShot(0, emitter, &QObject::deleteLater);
        runTask(waitAndCount(emitter, resumed, std::nullopt));
        QCOMPARE(resumed, 1);
    }
};

QTEST_GUILESS_MAIN(TestNextSignal)
#include "test_next_signal.moc"
