#include "remote_track_backend.h"

#include "gst_support.h"

namespace nidora::media {

RemoteTrackBackend::RemoteTrackBackend(QString kind, int mline)
    : trackKind(std::move(kind)), mlineIndex(mline),
      frameSource(trackKind == "video" ? std::make_shared<FrameSource>() : nullptr)
{
}

RemoteTrackBackend::~RemoteTrackBackend()
{
    attachVolume(nullptr);
}

void RemoteTrackBackend::setEnabled(bool enabled)
{
    on = enabled;
    if (frameSource)
        frameSource->setAccepting(enabled);
    std::lock_guard lock(mutex);
    if (volume)
        g_object_set(volume.get(), "mute", gboolean(!enabled), nullptr);
}

// A sender that stops sending (a muted microphone sends nothing) leaves no level message behind:
// a level that is not renewed soon after the meter's 250 ms interval reads as silence.
constexpr qint64 kLevelFreshForMs = 750;

void RemoteTrackBackend::setLevel(double value)
{
    level = value;
    levelAtMs = monotonicMs();
}

double RemoteTrackBackend::audioLevel() const
{
    return monotonicMs() - levelAtMs.load() > kLevelFreshForMs ? 0.0 : level.load();
}

void RemoteTrackBackend::attachVolume(GstElement* element)
{
    std::lock_guard lock(mutex);
    volume = refGst(element);
    if (volume)
        g_object_set(volume.get(), "mute", gboolean(!on), nullptr);
}

QVariantMap RemoteTrackBackend::settings() const
{
    if (!frameSource)
        return {};
    const QSize size = frameSource->size();
    return {{"width", size.width()}, {"height", size.height()}};
}

} // namespace nidora::media
