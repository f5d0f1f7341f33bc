/*
 * Gives the application one track object over a backend that does the capturing or receiving. Most
 * calls go straight to the backend, while the track itself keeps the enabled and ended states and
 * emits signals when they change. Picture queries go through the backend's frame source, which may
 * be null, and then return empty values. captureFrame() alone does longer work: it waits for a
 * picture, encodes it on a pool thread and resumes on the main thread.
 */
#include "media/media_stream_track.h"

#include "fast_png.h"
#include "gst_support.h"
#include "track_backend.h"

#include "main_thread_result.h"

#include <QCoro/QCoroTimer>
#include <QThreadPool>

#include <chrono>

namespace nidora::media {

// The backend must not be null: it is used here and later without a check.
MediaStreamTrack::MediaStreamTrack(QString id, std::shared_ptr<TrackBackend> backend)
    : trackId(std::move(id)), impl(std::move(backend))
{
    if (auto frames = impl->frames())
        frames->setListener([this] { emit frameAvailable(); });
}

MediaStreamTrack::~MediaStreamTrack()
{
    // The listener captures `this`, so it is removed before the track goes; the backend is shared
    // and may live longer.
    if (auto frames = impl->frames())
        frames->setListener({});
}

QString MediaStreamTrack::kind() const { return impl->kind(); }
QString MediaStreamTrack::id() const { return trackId; }
bool MediaStreamTrack::isRemote() const { return impl->isRemote(); }

bool MediaStreamTrack::enabled() const
{
    return trackEnabled;
}

void MediaStreamTrack::setEnabled(bool value)
{
    // Setting the same value again neither reaches the backend nor emits a signal.
    if (value == trackEnabled)
        return;
    trackEnabled = value;
    impl->setEnabled(value);
    emit enabledChanged(value);
}

QVariantMap MediaStreamTrack::getSettings() const
{
    return impl->settings();
}

QImage MediaStreamTrack::currentFrame() const
{
    auto frames = impl->frames();
    return frames ? frames->latestImage() : QImage();
}

QImage MediaStreamTrack::currentFrame(QSize size) const
{
    auto frames = impl->frames();
    return frames ? frames->latestImageAveraged(size) : QImage();
}

quint64 MediaStreamTrack::frameCount() const
{
    auto frames = impl->frames();
    return frames ? frames->count() : 0;
}

QSize MediaStreamTrack::frameSize() const
{
    auto frames = impl->frames();
    return frames ? frames->size() : QSize();
}

quint64 MediaStreamTrack::freezeCount() const
{
    auto frames = impl->frames();
    return frames ? frames->freezeCount() : 0;
}

// Holds the frame source in a local shared pointer and uses no member after the first wait. Errors
// reach the caller when the task is awaited.
QCoro::Task<QByteArray> MediaStreamTrack::captureFrame(QSize size)
{
    auto frames = impl->frames();
    if (!frames)
        throw std::runtime_error("Frame capture needs a video track");
    if (stopped)
        throw std::runtime_error("Track has ended");
    // Wait briefly for a first frame: a capture requested right after start is common.
    for (int waited = 0; frames->count() == 0 && waited < 3000; waited += 50)
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    // Reached after at most 3000 / 50 = 60 waits, about three seconds, so there may still be no
    // picture.
    QImage image = frames->latestImage();
    if (image.isNull())
        throw std::runtime_error("No video frame available");
    // Scaling and PNG encoding of a 720p frame take tens of ms: keep them off the UI thread.
    MainThreadResult<QByteArray> encoded;
    // The pool job owns the completer. Deleting it after resolve() does no harm: its destructor
    // reports a failure, but a finished result ignores that.
    auto* completer = encoded.newCompleter();
    QThreadPool::globalInstance()->start([completer, image = std::move(image), size]() {
        // An empty size means the frame's own size. Scaling ignores the aspect ratio, so the
        // caller gets exactly the size it asked for.
        const QImage out = size.isEmpty() || size == image.size()
                               ? image
                               : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        completer->resolve(encodeFastPng(out)); // a still is read back at once, not archived
        delete completer;
    });
    QByteArray png = co_await encoded;
    co_return png;
}

QCoro::Task<void> MediaStreamTrack::setTorch(bool on)
{
    // An exception from the backend is kept in the task and rethrown when the caller awaits it.
    impl->setTorch(on);
    co_return;
}

QCoro::Task<void> MediaStreamTrack::applyConstraints(QVariantMap constraints)
{
    // Not a coroutine: the argument reaches the coroutine as an lvalue copy. g++ 12 destroys a
    // prvalue argument of a coroutine twice (a temporary map or description at the call site).
    QVariantMap held = std::move(constraints);
    return applyConstraintsImpl(held);
}

QCoro::Task<void> MediaStreamTrack::applyConstraintsImpl(QVariantMap constraints)
{
    impl->applyConstraints(constraints);
    co_return;
}

QCoro::Task<bool> MediaStreamTrack::switchCamera()
{
    co_return impl->switchCamera();
}

double MediaStreamTrack::audioLevel() const
{
    return impl->audioLevel();
}

void MediaStreamTrack::stop()
{
    if (stopped)
        return;
    // Set before the signal, so a slot that calls stop() again returns at once and ended() is
    // emitted a single time.
    stopped = true;
    impl->stop();
    emit ended();
}

bool MediaStreamTrack::isEnded() const
{
    return stopped;
}

std::shared_ptr<TrackBackend> MediaStreamTrack::backend() const
{
    return impl;
}

} // namespace nidora::media
