#pragma once

#include "freeze_counter.h"
#include "gst_ptr.h"

#include <QImage>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace nidora::media {

// Holds the latest frame of one video track (RGBA, or I420 straight from a capture: turned into
// RGBA only when somebody reads it, so a picture nobody looks at costs no conversion). Streaming threads push; the main thread is
// told (coalesced: at most one pending notification) and reads.
class FrameSource : public std::enable_shared_from_this<FrameSource> {
public:
    ~FrameSource();

    // Streaming thread: takes a reference to `sample` (RGBA video).
    void push(GstSample* sample);

    // Main thread: called after new frames arrived.
    void setListener(std::function<void()> listener);

    QImage latestImage() const; // RGBA deep copy, null before the first frame
    // The latest frame averaged down to `size` (each output pixel the mean of its area), read
    // straight from the buffer: no full-size copy, scaler or encoder. Null before the first frame.
    QImage latestImageAveraged(QSize size) const;
    quint64 count() const { return frames.load(); }
    // Freezes of the picture so far (gaps between frames, see FreezeCounter) and their length.
    quint64 freezeCount() const;
    qint64 totalFreezeMs() const;
    QSize size() const;

    // A disabled remote track stops taking frames.
    void setAccepting(bool on) { accepting = on; }

    // Appsink callbacks that push into this source (holds a weak reference).
    void attachAppSink(GstElement* appsink);

private:
    GstPtr<GstSample> latestSample() const;
    void deliver();

    mutable std::mutex mutex;
    GstPtr<GstSample> latest;
    FreezeCounter freezes; // under mutex
    std::atomic<quint64> frames{0};
    std::atomic<bool> notifyPending{false};
    std::atomic<bool> accepting{true};
    std::function<void()> listener;

    // The RGBA picture of the latest non-RGBA sample, made once however often it is read.
    mutable std::mutex conversionMutex;
    mutable GstVideoConverter* converter = nullptr;
    mutable GstVideoInfo converterInput{};
    mutable GstPtr<GstSample> convertedFrom;
    mutable QImage converted;
};

} // namespace nidora::media
