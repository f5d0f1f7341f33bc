/*
 * Feeds MotionDetector synthetic gray frames and counts the activeChanged signals that follow.
 * Frames go straight into processImage() or, as encoded bytes, through the task of processPng().
 * Warm-up and cooldown follow the manual clock, while the hold that ends an active period runs on
 * a real timer, so tests advance the one and wait for the other. The usual order is reset(), 12 s
 * on the clock, a reference frame, then a differing frame.
 */
#include "services/security/motion_detector.h"

#include "manual_clock.h"
#include "run_task.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

using namespace nidora;
using namespace std::chrono_literals;

namespace {

// A 32 × 24 frame of one gray level.
QImage flat(int gray)
{
    // Made at the size of the sampling grid, so no scaling changes a pixel that a test has set.
    QImage image(MotionDetector::sampleWidth, MotionDetector::sampleHeight, QImage::Format_RGBA8888);
    image.fill(QColor(gray, gray, gray));
    return image;
}

QByteArray png(const QImage& image)
{
    // Declared before the buffer that writes into it, so it outlives the buffer.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Timings short enough that the hold timer fires within a test.
const MotionDetector::Timings quick{12000ms, 20000ms, 50ms};

} // namespace

class TestMotionDetector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void samplesEveryFourthPixelAsWeightedGray()
    {
        QImage image = flat(0);
        // The weights are 30, 59 and 11 of 100, and the fraction is dropped: 15350 / 100 gives
        // 153, not 154.
        image.setPixelColor(0, 0, QColor(100, 200, 50)); // sampled: (3000 + 11800 + 550) / 100 = 153
        image.setPixelColor(1, 0, QColor(255, 255, 255)); // between samples: ignored
        // Pixel 32 + 4 = 36 in row order is sample 36 / 4 = 9, read below as 8 + 1. 255 · 30 / 100
        // = 76.5 is cut to 76.
        image.setPixelColor(4, 1, QColor(255, 0, 0)); // row 1, second sample: 76
        const auto samples = MotionDetector::sampleGray(image);
        QVERIFY(samples);
        QCOMPARE(samples->size(), 192);
        QCOMPARE(samples->at(0), 153);
        QCOMPARE(samples->at(1), 0);
        QCOMPARE(samples->at(8 + 1), 76);
        // Larger frames are scaled to the grid first (aspect not kept).
        QImage big(640, 360, QImage::Format_RGB32);
        big.fill(QColor(80, 80, 80));
        QCOMPARE(MotionDetector::sampleGray(big)->size(), 192);
        QCOMPARE(MotionDetector::sampleGray(big)->at(5), 80);
        QVERIFY(!MotionDetector::sampleGray(QImage()));
    }

    void thresholdIsInclusive_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("triggers");
        QTest::newRow("difference 14 triggers") << 100 << 114 << true;
        QTest::newRow("difference 13 does not") << 100 << 113 << false;
        // The size of the change counts, not its direction.
        QTest::newRow("darker by 14 triggers") << 114 << 100 << true;
    }
    void thresholdIsInclusive()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, triggers);
        ManualClock clock;
        MotionDetector detector(quick, clock.clock());
        QSignalSpy changes(&detector, &MotionDetector::activeChanged);
        detector.reset();
        // Ends the 12 s warm-up. The first frame after it has nothing to be compared with and
        // becomes the reference for the second.
        clock.advanceSecs(12);
        detector.processImage(flat(first));
        detector.processImage(flat(second));
        QCOMPARE(changes.count(), triggers ? 1 : 0);
    }

    void meanDifferenceBelowThresholdByAFraction()
    {
        // 13.99 on average: 191 samples differ by 14, one by 12 → (191·14 + 12) / 192 = 13.9896.
        QList<int> previous(192, 100);
        QList<int> samples(192, 114);
        samples[0] = 112;
        // The mean must stay a fraction: rounded to a whole number, 13.9896 would become 14 and
        // reach the threshold.
        QVERIFY(MotionDetector::meanDifference(samples, previous) < MotionDetector::threshold);
        samples[0] = 114;
        QCOMPARE(MotionDetector::meanDifference(samples, previous), 14.0);
    }

    void warmUpOnlyLearns()
    {
        ManualClock clock;
        MotionDetector detector(quick, clock.clock());
        QSignalSpy changes(&detector, &MotionDetector::activeChanged);
        detector.reset();
        // Frames at 0 to 11 s alternate between black and white, the largest possible change, and
        // still emit nothing. The last one, at 11 s, is white.
        for (int second = 0; second < 12; ++second) {
            detector.processImage(flat(second % 2 ? 255 : 0));
            clock.advanceSecs(1);
        }
        QCOMPARE(changes.count(), 0);
        // At 12 s the frame is compared with the last warm-up frame (255).
        detector.processImage(flat(255));
        QCOMPARE(changes.count(), 0);
        detector.processImage(flat(0));
        QCOMPARE(changes.count(), 1);
    }

    void cooldownHoldAndReset()
    {
        ManualClock clock;
        MotionDetector detector(quick, clock.clock());
        QSignalSpy changes(&detector, &MotionDetector::activeChanged);
        detector.reset();
        clock.advanceSecs(12);
        detector.processImage(flat(0));
        detector.processImage(flat(200)); // trigger at t=12
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).toBool(), true);
        // While active: nothing more, and the hold is not extended.
        detector.processImage(flat(0));
        QCOMPARE(changes.count(), 1);
        // The manual clock stands still here; the 50 ms hold ends because this macro keeps the
        // event loop running.
        QTRY_COMPARE(changes.count(), 2);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
        QVERIFY(!detector.active());

        clock.advanceSecs(10); // still in the cooldown
        detector.processImage(flat(200));
        QCOMPARE(changes.count(), 2);
        // The trigger was at 12 s, so 32 s is exactly the end of the 20 s cooldown, and a frame at
        // that moment may trigger again.
        clock.advanceSecs(10); // 20 s after the trigger
        detector.processImage(flat(0));
        QCOMPARE(changes.count(), 3);

        // A reset ends the active period silently and starts a new warm-up.
        detector.reset();
        QVERIFY(!detector.active());
        // Three times the hold: a timer that survived the reset would emit its signal in this
        // time.
        QTest::qWait(150);
        QCOMPARE(changes.count(), 3);
        // The clock has not moved since the reset, so the change from 200 to 0 falls into the new
        // warm-up.
        detector.processImage(flat(200));
        detector.processImage(flat(0));
        QCOMPARE(changes.count(), 3);
    }

    void pngFramesAndBadBytes()
    {
        ManualClock clock;
        MotionDetector detector(quick, clock.clock());
        QSignalSpy changes(&detector, &MotionDetector::activeChanged);
        detector.reset();
        clock.advanceSecs(12);
        QImage big(320, 240, QImage::Format_RGB32);
        big.fill(QColor(10, 10, 10));
        runTask(detector.processPng(png(big)));
        // Too short: ignored; garbage: dropped with a debug line, the reference kept.
        runTask(detector.processPng(QByteArray("short")));
        // 64 bytes are long enough to be tried, but they do not decode. The failed attempt must
        // also clear busy().
        runTask(detector.processPng(QByteArray(64, 'x')));
        QVERIFY(!detector.busy());
        big.fill(QColor(250, 250, 250));
        // Compared with the gray 10 frame sent before the bad bytes: a difference of 240, hence
        // one signal.
        runTask(detector.processPng(png(big)));
        QCOMPARE(changes.count(), 1);
    }
};

// QImage, the hold timer and the tasks need an event loop but no window system.
QTEST_GUILESS_MAIN(TestMotionDetector)
#include "test_motion_detector.moc"
