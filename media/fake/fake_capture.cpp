/*
 * Makes the pictures and sound levels of fake tracks. A local video capture wraps its engine's
 * picture in a GStreamer sample and pushes it into its own frame source; a received one copies the
 * latest image in its origin's frame source, so the sender has to be pumped before the receiver
 * has something to show. Audio moves no samples: a level is worked out when asked for, and a
 * received track asks its origin for it.
 */
#include "fake_capture.h"

#include <gst/gst.h>

#include "constraint_values.h"

#include "media/fake_media_engine.h"

namespace nidora::media {

namespace {

struct SampleRelease {
    void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
using SamplePtr = std::unique_ptr<GstSample, SampleRelease>;

// A frame source takes GStreamer samples: wrap the picture in one (RGBA, as captures deliver).
SamplePtr sampleOf(const QImage& picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    const gsize bytes = gsize(rgba.sizeInBytes());
    // Four bytes a pixel leave no padding at the row ends, so the image's bytes fit the RGBA
    // layout named in the caps: the engine's 160 × 90 picture takes 57600 bytes.
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, rgba.constBits(), bytes);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width", G_TYPE_INT,
                                        rgba.width(), "height", G_TYPE_INT, rgba.height(), nullptr);
    GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
    // The sample holds its own references to the buffer and the caps, so the ones made here are
    // given up.
    gst_buffer_unref(buffer);
    gst_caps_unref(caps);
    return SamplePtr(sample);
}

} // namespace

FakeCapture::FakeCapture(QString kind, FakeMediaEngine* engine)
    : m_kind(std::move(kind)), m_engine(engine)
{
    // Without a frame source a track counts as not being video; the methods below test m_frames
    // for that.
    if (m_kind == QLatin1String("video"))
        m_frames = std::make_shared<FrameSource>();
}

FakeCapture::FakeCapture(QString kind, FakeMediaEngine* engine, std::weak_ptr<FakeCapture> origin)
    : FakeCapture(std::move(kind), engine)
{
    m_origin = std::move(origin);
    m_received = true;
}

void FakeCapture::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_frames)
        m_frames->setAccepting(enabled);
}

QVariantMap FakeCapture::settings() const
{
    if (!m_frames)
        return {};
    return {{"width", m_width},
            {"height", m_height},
            {"frameRate", m_frameRate},
            {"facingMode", m_front ? QStringLiteral("user") : QStringLiteral("environment")}};
}

double FakeCapture::audioLevel() const
{
    if (m_kind != QLatin1String("audio") || m_ended || !m_enabled)
        return 0.0;
    if (m_received) {
        // The sender's own mute, stop and device mute count here too, since its level is asked for
        // by the same method.
        const auto origin = m_origin.lock();
        return origin && m_linkUp ? origin->audioLevel() : 0.0;
    }
    if (!m_engine || m_engine->deviceMicrophoneMuted())
        return 0.0;
    return m_engine->soundLevel();
}

void FakeCapture::applyConstraints(const QVariantMap& constraints)
{
    if (!m_frames)
        throw std::runtime_error("applyConstraints is not supported on this track");
    m_width = constraintValue(constraints.value("width"), m_width);
    m_height = constraintValue(constraints.value("height"), m_height);
    m_frameRate = constraintValue(constraints.value("frameRate"), m_frameRate);
}

bool FakeCapture::switchCamera()
{
    if (!m_frames || m_received)
        throw std::runtime_error("switchCamera is not supported on this track");
    m_front = !m_front;
    return m_front;
}

void FakeCapture::pumpFrame()
{
    if (!m_frames || m_ended || !m_enabled)
        return;
    QImage picture;
    if (m_received) {
        const auto origin = m_origin.lock();
        if (!origin || !m_linkUp || !origin->frames())
            return;
        picture = origin->frames()->latestImage();
    } else if (m_engine) {
        picture = m_engine->picture();
    }
    // Null when the engine is gone, or when the origin has no image yet.
    if (picture.isNull())
        return;
    const SamplePtr sample = sampleOf(picture);
    m_frames->push(sample.get());
}

} // namespace nidora::media
