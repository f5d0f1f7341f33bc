#pragma once

#include <QImage>
#include <QtGlobal>
#include <optional>

namespace nidora::media {

// A number drawn into test-pattern frames as a row of black and white blocks along the top edge,
// so a receiver can tell which captured frame it is showing (glass-to-glass latency): a frame
// counter, or the capture time itself for a receiver in another process on the same machine.
class FrameStamp {
public:
    static constexpr int kBits = 20;
    static constexpr int kColumns = 32; // block width = frame width / kColumns

    // Block geometry on a frame of the given width; blocks are square.
    static int blockSize(int frameWidth) { return qMax(2, frameWidth / kColumns); }

    // Reads the counter back from a decoded frame; nullopt when the row is not legible.
    static std::optional<quint32> read(const QImage& frame);

    // Monotonic nanoseconds at which the counter was drawn at the source (this process only).
    static std::optional<qint64> captureTimeNs(quint32 counter);
    static void recordCapture(quint32 counter, qint64 nanoseconds);
    static qint64 nowNs();

    // The capture time as drawn: monotonic milliseconds, wrapping every 2^kBits ms (17 minutes).
    // Processes on one machine share the monotonic clock, network namespaces included.
    static quint32 clockStamp(qint64 nanoseconds);
    // How long ago, at `nowNanoseconds`, a frame stamped with clockStamp() was captured.
    static qint64 clockStampAgeMs(quint32 stamp, qint64 nowNanoseconds);
};

} // namespace nidora::media
