#include "media/frame_stamp.h"

#include <QHash>

#include <glib.h>
#include <mutex>

namespace nidora::media {

namespace {

std::mutex stampMutex;
QHash<quint32, qint64> stampTimes;

// Mean gray of the inner half of a block: a lossy encoder rings at its edges, and on a starved
// link a single pixel can stray far.
int blockGray(const QImage& frame, int left, int block)
{
    const int inset = block / 4;
    const int span = qMax(1, block - 2 * inset);
    const int step = qMax(1, span / 4);
    int sum = 0, count = 0;
    for (int y = inset; y < inset + span; y += step) {
        for (int x = left + inset; x < left + inset + span; x += step) {
            const QColor c = frame.pixelColor(x, y);
            sum += c.red() + c.green() + c.blue();
            count += 3;
        }
    }
    return sum / count;
}

} // namespace

std::optional<quint32> FrameStamp::read(const QImage& frame)
{
    if (frame.isNull() || frame.width() < kColumns * 2)
        return std::nullopt;
    const int block = blockSize(frame.width());
    if (block < 2 || frame.height() < block)
        return std::nullopt;
    quint32 value = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const int gray = blockGray(frame, bit * block, block);
        if (gray > 96 && gray < 160)
            return std::nullopt; // neither black nor white: not a stamp
        if (gray >= 160)
            value |= 1u << bit;
    }
    return value;
}

void FrameStamp::recordCapture(quint32 counter, qint64 nanoseconds)
{
    std::lock_guard lock(stampMutex);
    stampTimes.insert(counter, nanoseconds);
    // Relies on counters rising by one: storing 5000 drops 904.
    stampTimes.remove(counter - 4096); // bounded: a few minutes of frames
}

std::optional<qint64> FrameStamp::captureTimeNs(quint32 counter)
{
    std::lock_guard lock(stampMutex);
    auto it = stampTimes.constFind(counter);
    if (it == stampTimes.constEnd())
        return std::nullopt;
    return *it;
}

qint64 FrameStamp::nowNs()
{
    return g_get_monotonic_time() * 1000;
}

namespace {
constexpr quint32 clockStampMask = (1u << FrameStamp::kBits) - 1;
}

quint32 FrameStamp::clockStamp(qint64 nanoseconds)
{
    return quint32(nanoseconds / 1000000) & clockStampMask;
}

qint64 FrameStamp::clockStampAgeMs(quint32 stamp, qint64 nowNanoseconds)
{
    return qint64((clockStamp(nowNanoseconds) - stamp) & clockStampMask);
}

} // namespace nidora::media
