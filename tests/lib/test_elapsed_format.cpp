// A recording's running time as the badge shows it.

#include "models/elapsed_format.h"

#include <QTest>

using namespace nidora;
using namespace std::chrono_literals;

class TestElapsedFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows sit on the edges of the format: hours appear only from 3600 s on and are not
    // padded, while minutes and seconds keep two digits.
    void format_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        // Parts of a second are cut off, not rounded up.
        QTest::newRow("part of a second") << qint64(999) << "00:00";
        QTest::newRow("75 s") << qint64(75'000) << "01:15";
        QTest::newRow("59:59") << qint64((59 * 60 + 59) * 1000) << "59:59";
        QTest::newRow("one hour") << qint64(3600'000) << "1:00:00";
        // 3725 s is 3600 + 2 * 60 + 5, hence 1:02:05.
        QTest::newRow("3725 s") << qint64(3725'000) << "1:02:05";
        QTest::newRow("ten hours") << qint64(36000'000) << "10:00:00";
        QTest::newRow("negative (clock stepped back) reads as zero") << qint64(-5000) << "00:00";
    }
    void format()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(formatElapsed(std::chrono::milliseconds(ms)), text);
    }
};

QTEST_GUILESS_MAIN(TestElapsedFormat)
#include "test_elapsed_format.moc"
