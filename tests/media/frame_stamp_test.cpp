// The number drawn into test-pattern frames, read back as a receiver does: the capture time's
// wrap, and blocks a lossy encoder has smeared.

#include "media/frame_stamp.h"

#include <QImage>
#include <QRandomGenerator>
#include <QtTest>

using nidora::media::FrameStamp;

namespace {

constexpr qint64 msNs = 1000000;
constexpr qint64 wrapMs = qint64(1) << FrameStamp::kBits;

// A 640x360 frame with `value` in the stamp row, each block's pixels off by up to `noise` levels
// from pure black or white, over a mid-gray picture.
QImage stampedFrame(quint32 value, int noise)
{
    QImage frame(640, 360, QImage::Format_RGB32);
    frame.fill(QColor(128, 128, 128));
    const int block = FrameStamp::blockSize(frame.width());
    QRandomGenerator random(7);
    for (int bit = 0; bit < FrameStamp::kBits; ++bit) {
        const int level = (value >> bit) & 1 ? 235 : 20;
        for (int y = 0; y < block; ++y)
            for (int x = bit * block; x < (bit + 1) * block; ++x) {
                const int gray = qBound(0, level + int(random.bounded(2 * noise + 1)) - noise, 255);
                frame.setPixelColor(x, y, QColor(gray, gray, gray));
            }
    }
    return frame;
}

} // namespace

class FrameStampTest : public QObject {
    Q_OBJECT

private slots:
    void clockStampAge_data()
    {
        QTest::addColumn<qint64>("capturedMs");
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<qint64>("ageMs");
        QTest::newRow("same millisecond") << qint64(5000) << qint64(5000) << qint64(0);
        QTest::newRow("a frame on its way") << qint64(123456) << qint64(123543) << qint64(87);
        QTest::newRow("across the wrap") << wrapMs - 10 << wrapMs + 5 << qint64(15);
        QTest::newRow("several wraps into the clock") << 7 * wrapMs + 900 << 7 * wrapMs + 1250 << qint64(350);
    }
    void clockStampAge()
    {
        QFETCH(qint64, capturedMs);
        QFETCH(qint64, nowMs);
        QFETCH(qint64, ageMs);
        const quint32 stamp = FrameStamp::clockStamp(capturedMs * msNs + 999999);
        QVERIFY(stamp < wrapMs);
        QCOMPARE(FrameStamp::clockStampAgeMs(stamp, nowMs * msNs + 999999), ageMs);
    }

    void readsTheStampFromASmearedFrame_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<int>("noise");
        QTest::newRow("clean") << quint32(0xA5A5A) << 0;
        QTest::newRow("ringing of a starved encoder") << quint32(0x5A5A5) << 90;
        QTest::newRow("every bit set") << quint32(wrapMs - 1) << 90;
        QTest::newRow("none set") << quint32(0) << 90;
    }
    void readsTheStampFromASmearedFrame()
    {
        QFETCH(quint32, value);
        QFETCH(int, noise);
        QCOMPARE(FrameStamp::read(stampedFrame(value, noise)), std::optional<quint32>(value));
    }

    void aFrameWithoutAStampIsNotRead()
    {
        QImage gray(640, 360, QImage::Format_RGB32);
        gray.fill(QColor(128, 128, 128));
        QCOMPARE(FrameStamp::read(gray), std::nullopt);
        QCOMPARE(FrameStamp::read(QImage()), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(FrameStampTest)
#include "frame_stamp_test.moc"
