// Receiving side of loss repair, as plain arithmetic: how long the jitter buffer holds video for
// repairs as its counters move, and which gaps between received frames count as freezes.

#include "freeze_counter.h"
#include "repair_latency.h"

#include <QtTest>

using namespace nidora::media;

namespace {

// One jitter buffer reading every 250 ms: what changed since the last one.
struct Step {
    int newRequests = 0;
    int newLost = 0;
    int newLate = 0;
    int rttMs = 0;
    int repeat = 1;
};

int latencyAfter(const QList<Step>& steps, int baseMs = 30)
{
    RepairLatency latency(baseMs);
    RepairLatency::Sample s;
    int result = latency.latencyMs();
    for (const Step& step : steps)
        for (int i = 0; i < step.repeat; ++i) {
            s.nowMs += 250;
            s.requests += step.newRequests;
            s.lost += step.newLost;
            s.late += step.newLate;
            if (step.rttMs > 0)
                s.repairRttMs = step.rttMs;
            result = latency.update(s);
        }
    return result;
}

} // namespace

class ReceiveRepairTest : public QObject {
    Q_OBJECT

private slots:
    void latencyFollowsRepairs_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("baseMs");
        QTest::newRow("clean path: the base") << QList<Step>{{0, 0, 0, 0, 20}} << 30 << 30;
        QTest::newRow("repairs: a frame for the gap to show, two round trips and a margin") << QList<Step>{{3, 0, 0, 40}} << 167 << 30;
        QTest::newRow("repairs before any came back: a guessed round trip") << QList<Step>{{3, 0, 0, 0}} << 187 << 30;
        QTest::newRow("repairs too late: longer") << QList<Step>{{3, 0, 0, 40}, {2, 1, 1, 40}, {2, 1, 1, 40}} << 207 << 30;
        QTest::newRow("given up with no copy arriving: no longer") << QList<Step>{{3, 0, 0, 40}, {2, 1, 0, 40, 4}} << 167 << 30;
        QTest::newRow("a slow path: capped") << QList<Step>{{3, 0, 0, 400}} << 500 << 30;
        QTest::newRow("a faster round trip later: comes down gradually")
            << QList<Step>{{3, 0, 0, 100}, {3, 0, 0, 40}} << 258 << 30;
        QTest::newRow("quiet for 10 s: back to the base")
            << QList<Step>{{3, 0, 1, 40}, {0, 0, 0, 0, 40}, {0, 0, 0, 0, 30}} << 30 << 30;
        QTest::newRow("quiet for less than 10 s: kept") << QList<Step>{{3, 0, 0, 40}, {0, 0, 0, 0, 38}} << 167 << 30;
        QTest::newRow("a long base stays the floor") << QList<Step>{{3, 0, 0, 10}} << 200 << 200;
    }

    void latencyFollowsRepairs()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(int, expected);
        QFETCH(int, baseMs);
        QCOMPARE(latencyAfter(steps, baseMs), expected);
    }

    void freezesAreGapsWellBeyondTheUsualInterval_data()
    {
        QTest::addColumn<int>("intervalMs"); // of ordinary frames
        QTest::addColumn<QList<int>>("gapsMs");
        QTest::addColumn<int>("freezes");
        QTest::addColumn<int>("frozenMs");
        QTest::newRow("steady 25 frames/s") << 40 << QList<int>{} << 0 << 0;
        QTest::newRow("a 300 ms gap at 25 frames/s") << 40 << QList<int>{300} << 1 << 300;
        QTest::newRow("180 ms at 25 frames/s: not yet") << 40 << QList<int>{180} << 0 << 0;
        QTest::newRow("250 ms at 10 frames/s: not yet") << 100 << QList<int>{250} << 0 << 0;
        QTest::newRow("two freezes in a row both count") << 40 << QList<int>{400, 40, 40, 400} << 2 << 800;
    }

    void freezesAreGapsWellBeyondTheUsualInterval()
    {
        QFETCH(int, intervalMs);
        QFETCH(QList<int>, gapsMs);
        QFETCH(int, freezes);
        QFETCH(int, frozenMs);
        FreezeCounter counter;
        qint64 now = 0;
        for (int i = 0; i < 50; ++i)
            counter.frameAt(now += intervalMs);
        for (int gap : gapsMs)
            counter.frameAt(now += gap);
        QCOMPARE(int(counter.count()), freezes);
        QCOMPARE(int(counter.totalMs()), frozenMs);
    }
};

QTEST_GUILESS_MAIN(ReceiveRepairTest)
#include "receive_repair_test.moc"
