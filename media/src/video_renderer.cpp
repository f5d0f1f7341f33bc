/*
 * Shows the first video track of a media stream and fetches its pictures lazily. A frame signal
 * only marks the cached image stale, counts the frame and tells listeners; the image is read from
 * the track when currentFrame is next called. Setting a stream clears the cache and picks a track
 * anew, and disposal is final.
 */
#include "media/video_renderer.h"

#include "media/media_stream.h"

namespace nidora::media {

VideoRenderer::VideoRenderer(QObject* parent) : QObject(parent) {}

VideoRenderer::~VideoRenderer()
{
    dispose();
}

QCoro::Task<void> VideoRenderer::initialize()
{
    // Thrown inside a coroutine, so the caller meets it when awaiting the task.
    if (disposed)
        throw std::runtime_error("VideoRenderer: disposed");
    initialized = true;
    co_return;
}

void VideoRenderer::setSrcObject(std::shared_ptr<MediaStream> next)
{
    if (disposed)
        return;
    if (next == stream)
        return;
    // Must happen before the stream is replaced, or track changes in the old stream would still
    // rebind this renderer.
    for (const auto& c : connections)
        disconnect(c);
    connections.clear();
    stream = std::move(next);
    track.reset();
    frame = QImage();
    frameStale = false;
    if (stream) {
        // A remote stream may get its video track after the renderer was bound to it.
        connections << connect(stream.get(), &MediaStream::trackAdded, this, [this] {
            if (!track)
                bindTrack();
        });
        connections << connect(stream.get(), &MediaStream::trackRemoved, this,
                               [this](const std::shared_ptr<MediaStreamTrack>& t) {
                                   if (t == track)
                                       bindTrack();
                               });
    }
    bindTrack();
    emit srcObjectChanged();
    emit frameChanged();
}

void VideoRenderer::bindTrack()
{
    if (track)
        disconnect(track.get(), nullptr, this, nullptr);
    track.reset();
    if (stream) {
        const auto videos = stream->getVideoTracks();
        if (!videos.isEmpty())
            track = videos.first();
    }
    if (track) {
        connect(track.get(), &MediaStreamTrack::frameAvailable, this, &VideoRenderer::onFrame);
        // Shows a picture the track already has, without waiting for its next frame.
        if (track->frameCount() > 0)
            onFrame();
    }
}

quint64 VideoRenderer::freezeCount() const
{
    return track ? track->freezeCount() : 0;
}

void VideoRenderer::onFrame()
{
    if (!track || track->frameCount() == 0)
        return;
    frameStale = true;
    ++frames;
    // The size is updated first, so listeners to frameChanged already see the new one.
    if (const QSize latest = track->frameSize(); latest != size) {
        size = latest;
        emit videoSizeChanged();
    }
    emit frameChanged();
}

QImage VideoRenderer::currentFrame() const
{
    // Several calls between two frame signals fetch the image once and then share the cached copy.
    if (frameStale && track) {
        frame = track->currentFrame();
        frameStale = false;
    }
    return frame;
}

void VideoRenderer::dispose()
{
    if (disposed)
        return;
    // Has to precede the flag, because setSrcObject does nothing once disposed is set.
    setSrcObject(nullptr);
    disposed = true;
}

} // namespace nidora::media
