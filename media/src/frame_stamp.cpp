/*
 * Reads a counter drawn as a row of dark and bright blocks at the top of a picture, and keeps a
 * table of capture times by counter. A counter read from a frame can be passed to captureTimeNs to
 * find when it was recorded.
 */
#include "media/frame_stamp.h"

#include <QHash>

#include <glib.h>
#include <mutex>

namespace nidora::media {

namespace {

std::mutex stampMutex;
QHash<quint32, qint64> stampTimes;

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
        // Samples the block's centre, away from blurred edges; bit 0 is leftmost. With 8-pixel
        // blocks, bit 3 is read at x 28, y 4.
        const QColor c = frame.pixelColor(bit * block + block / 2, block / 2);
        const int gray = (c.red() + c.green() + c.blue()) / 3;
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

} // namespace nidora::media
