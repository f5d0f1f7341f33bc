// Receiving side of loss repair, as plain arithmetic: how long the jitter buffer holds video for
// repairs as its counters move, when key frames are asked for, and which gaps between received
// frames count as freezes.

#include "freeze_counter.h"
#include "key_frame_requests.h"
#include "repair_latency.h"

#include <QtTest>

using namespace nidora::media;

namespace {

// One jitter buffer reading every 250 ms: what changed since the last one.
struct Step {
    // The counters are increments, which latencyAfter() adds up into running totals. A zero rttMs
    // leaves the last round trip standing, and repeat applies the same increments at several
    // readings: {2, 1, 0, 40, 4} makes 8 requests and 4 losses in one second.
    int newRequests = 0;
    int newLost = 0;
    int newLate = 0;
    int rttMs = 0;
    int repeat = 1;
};

// Returns the latency after the last reading only, or the initial one if there are no steps.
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
            // Without a new measurement the sample keeps the earlier one, so quiet steps do not
            // look like a round trip of zero.
            if (step.rttMs > 0)
                s.repairRttMs = step.rttMs;
            result = latency.update(s);
        }
    return result;
}

// Replays "lost" (a packet given up on, with a request), "frame", "key" and "packet" (where a
// held request may go out), each at a time in ms, e.g. "lost 100"; returns when requests went out.
QList<int> keyFrameRequestsSent(const QStringList& events, int intervalMs = 300)
{
    // Events are replayed in list order, not sorted by time. The times of "frame" and "key" are
    // not passed on; for these only their place in the list matters.
    KeyFrameRequests requests(intervalMs);
    QList<int> sent;
    for (const QString& event : events) {
        const QStringList parts = event.split(' ');
        const int at = parts.value(1).toInt();
        const QString what = parts.value(0);
        if (what == "lost") {
            requests.packetLost();
            if (requests.ask(at))
                sent << at;
        } else if (what == "frame" || what == "key") {
            requests.frameOut(what == "key");
        } else if (what == "packet") {
            if (requests.heldRequestDue(at))
                sent << at;
        } else {
            // Aborts the run, so a misspelt event cannot pass as one without effect.
            qFatal("unknown event %s", qPrintable(event));
        }
    }
    return sent;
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
        // 167 is two round trips of 40 ms plus 87 ms for the rest. In the next row 187 less the
        // same 87 leaves 100, a guessed round trip of 50 ms.
        QTest::newRow("repairs: a frame for the gap to show, two round trips and a margin") << QList<Step>{{3, 0, 0, 40}} << 167 << 30;
        QTest::newRow("repairs before any came back: a guessed round trip") << QList<Step>{{3, 0, 0, 0}} << 187 << 30;
        // The two readings with late copies add 40 ms to the 167 of the first step. In the next
        // row packets are lost but none comes late, and the latency stays.
        QTest::newRow("repairs too late: longer") << QList<Step>{{3, 0, 0, 40}, {2, 1, 1, 40}, {2, 1, 1, 40}} << 207 << 30;
        QTest::newRow("given up with no copy arriving: no longer") << QList<Step>{{3, 0, 0, 40}, {2, 1, 0, 40, 4}} << 167 << 30;
        // Two round trips of 400 ms and the 87 ms would make 887, so the cap of 500 applies.
        QTest::newRow("a slow path: capped") << QList<Step>{{3, 0, 0, 400}} << 500 << 30;
        // The first step gives 2 * 100 + 87 = 287 and the second aims at 167, yet one reading
        // takes off only 29 ms.
        QTest::newRow("a faster round trip later: comes down gradually")
            << QList<Step>{{3, 0, 0, 100}, {3, 0, 0, 40}} << 258 << 30;
        // 40 quiet readings are 10 s, and the 30 after them give another 7.5 s to come down. The
        // next row stops at 38 readings, 9.5 s, and expects no change.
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

    void keyFrameRequestsAreLimitedButNeverLost_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QList<int>>("sent");
        QTest::newRow("first loss: at once") << QStringList{"lost 0"} << QList<int>{0};
        QTest::newRow("a burst of losses: one request")
            << QStringList{"lost 0", "lost 10", "frame 40", "lost 50", "frame 80", "key 120", "packet 400"} << QList<int>{0};
        // The key frame is the first frame out after the loss at 100, so it counts as the damaged
        // one and the request stays held. 299 is still too early and 300 is due, so the limit is
        // inclusive; 340 sends nothing more.
        QTest::newRow("the key frame itself lost: asked again when the interval ends")
            << QStringList{"lost 0", "lost 100", "key 120", "packet 250", "packet 299", "packet 300", "packet 340"}
            << QList<int>{0, 300};
        // The interval ends at 300, but a held request leaves only when a packet arrives, here at
        // 320.
        QTest::newRow("loss after the key frame arrived: asked again when the interval ends")
            << QStringList{"lost 0", "key 100", "lost 150", "frame 180", "packet 320"} << QList<int>{0, 320};
        // Here an ordinary frame comes out between the loss and the key frame. It takes the
        // damage, so the key frame is intact and cancels the held request.
        QTest::newRow("held request repaired by an intact key frame: not sent")
            << QStringList{"lost 0", "frame 40", "lost 100", "frame 140", "key 200", "packet 320"} << QList<int>{0};
        QTest::newRow("losses spaced wider than the interval: each asks at once")
            << QStringList{"lost 0", "lost 400", "packet 500", "lost 800"} << QList<int>{0, 400, 800};
        QTest::newRow("a held request goes out once")
            << QStringList{"lost 0", "lost 50", "packet 300", "packet 340", "packet 700"} << QList<int>{0, 300};
    }

    void keyFrameRequestsAreLimitedButNeverLost()
    {
        QFETCH(QStringList, events);
        QFETCH(QList<int>, sent);
        QCOMPARE(keyFrameRequestsSent(events), sent);
    }

    void freezesAreGapsWellBeyondTheUsualInterval_data()
    {
        QTest::addColumn<int>("intervalMs"); // of ordinary frames
        QTest::addColumn<QList<int>>("gapsMs");
        QTest::addColumn<int>("freezes");
        QTest::addColumn<int>("frozenMs");
        QTest::newRow("steady 25 frames/s") << 40 << QList<int>{} << 0 << 0;
        QTest::newRow("a 300 ms gap at 25 frames/s") << 40 << QList<int>{300} << 1 << 300;
        // 180 ms is 4.5 usual intervals and in the next row 250 ms is 2.5, so neither is long
        // enough.
        QTest::newRow("180 ms at 25 frames/s: not yet") << 40 << QList<int>{180} << 0 << 0;
        QTest::newRow("250 ms at 10 frames/s: not yet") << 100 << QList<int>{250} << 0 << 0;
        // The first long gap must not raise the usual interval so far that the second one passes
        // as ordinary. Each freeze counts its whole gap, hence 800.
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
        // Fifty even frames let the counter learn the usual interval before the gaps begin.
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
