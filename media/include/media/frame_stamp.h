#pragma once

#include <QImage>
#include <QtGlobal>
#include <optional>

namespace nidora::media {

// A frame counter drawn into test-pattern frames as a row of black and white blocks along the
// top edge, so a receiver can tell which captured frame it is showing (glass-to-glass latency).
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
};

} // namespace nidora::media
