#pragma once

#include "freeze_counter.h"
#include "gst_ptr.h"

#include <QImage>

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace nidora::media {

// Holds the latest RGBA frame of one video track. Streaming threads push; the main thread is
// told (coalesced: at most one pending notification) and reads.
class FrameSource : public std::enable_shared_from_this<FrameSource> {
public:
    ~FrameSource();

    // Streaming thread: takes a reference to `sample` (RGBA video).
    void push(GstSample* sample);

    // Main thread: called after new frames arrived.
    void setListener(std::function<void()> listener);

    QImage latestImage() const; // deep copy, null before the first frame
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
    // Runs `read` on a view of the latest frame's pixels, valid only during the call.
    QImage readLatest(const std::function<QImage(const QImage& view)>& read) const;
    void deliver();

    mutable std::mutex mutex;
    GstPtr<GstSample> latest;
    FreezeCounter freezes; // under mutex
    std::atomic<quint64> frames{0};
    std::atomic<bool> notifyPending{false};
    std::atomic<bool> accepting{true};
    std::function<void()> listener;
};

} // namespace nidora::media
