/*
 * Feeds sound levels to a detector on a hand-moved clock and checks when it reports sound starting
 * and ending. The helper run() collects the reports for one list of levels, and the table rows
 * compare them with the expected order of true and false. A separate test covers the detector
 * after dispose().
 */
#include "services/security/vad_service.h"

#include "manual_clock.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace nidora;

namespace {

// One level every 250 ms, as the station's poll pushes them; gives what was emitted.
QList<bool> run(const QList<double>& levels)
{
    ManualClock clock;
    VadService vad(0.12, 900, clock.clock());
    QList<bool> emitted;
    QObject::connect(&vad, &VadService::activeChanged, [&emitted](bool active) { emitted << active; });
    for (double level : levels) {
        vad.pushLevel(level);
        // The clock moves after the push, so level n arrives at (n - 1) * 250 ms: the fourth at
        // 750 ms, short of the 900 ms hold, the fifth at 1000 ms, past it.
        clock.set(clock.now().addMSecs(250));
    }
    return emitted;
}

} // namespace

class TestVadService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hysteresis_data()
    {
        QTest::addColumn<QList<double>>("levels");
        QTest::addColumn<QList<bool>>("emitted");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("four loud samples: nothing") << QList<double>{0.5, 0.5, 0.5, 0.5} << QList<bool>{};
        QTest::newRow("the fifth (1000 ms) reports once") << QList<double>{0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5} << QList<bool>{true};
        QTest::newRow("exactly the threshold is loud") << QList<double>{0.12, 0.12, 0.12, 0.12, 0.12} << QList<bool>{true};
        // The dip comes at 750 ms and the count starts again at 1000 ms. The last level, at 1750
        // ms, makes only 750 ms.
        QTest::newRow("a dip restarts the count without a report")
            << QList<double>{0.5, 0.5, 0.5, 0.1, 0.5, 0.5, 0.5, 0.5} << QList<bool>{};
        QTest::newRow("0.08 keeps it, 0.05 ends it")
            << QList<double>{0.5, 0.5, 0.5, 0.5, 0.5, 0.08, 0.08, 0.05} << QList<bool>{true, false};
        // The release level is 0.072, which is 0.6 of the 0.12 threshold.
        QTest::newRow("exactly the release level keeps it")
            << QList<double>{0.5, 0.5, 0.5, 0.5, 0.5, 0.072, 0.0} << QList<bool>{true, false};
        QTest::newRow("not a number is quiet but releases nothing")
            << QList<double>{0.5, 0.5, 0.5, 0.5, 0.5, nan, 0.5, 0.01} << QList<bool>{true, false};
        // After the release at 1250 ms a full hold is needed again, from 1500 to 2500 ms.
        QTest::newRow("loud again after a release") << QList<double>{0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.5, 0.5, 0.5, 0.5, 0.5}
                                                    << QList<bool>{true, false, true};
    }
    void hysteresis()
    {
        QFETCH(QList<double>, levels);
        QFETCH(QList<bool>, emitted);
        QCOMPARE(run(levels), emitted);
    }

    void disposedReportsNothing()
    {
        ManualClock clock;
        // With a hold of 0 ms no waiting time can explain the silence, so it has to come from
        // dispose().
        VadService vad(0.12, 0, clock.clock());
        QSignalSpy changes(&vad, &VadService::activeChanged);
        vad.dispose();
        vad.pushLevel(1.0);
        QCOMPARE(changes.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestVadService)
#include "test_vad_service.moc"
