#pragma once

#include "core/recorder_backend.h"
#include "gstreamer/bounded_app_source.h"

#include <nidora/gst_ptr.h>

namespace nidora::recorder {

// How far the encoder may fall behind the pictures and the sound handed in: about two seconds of
// 1080p frames, twenty of sound; a push waits this long for room before it is dropped.
struct GstMediaWriterLimits
{
    static constexpr std::chrono::milliseconds defaultMaxWait{2000};
    BoundedAppSource::Limits video{24u << 20, defaultMaxWait};
    BoundedAppSource::Limits audio{2u << 20, defaultMaxWait};
};

// H.264 (x264) and mono AAC into fragmented MP4: fragments of at most a second, so a process
// that dies mid-recording leaves a file that plays up to its last fragment.
class GstMediaWriter : public MediaWriter
{
public:
    static std::unique_ptr<GstMediaWriter> create(const WriterSettings& settings, const GstMediaWriterLimits& limits = {});
    ~GstMediaWriter() override;

    bool writeVideo(const std::uint8_t* nv12, std::size_t size, std::int64_t time, std::int64_t duration) override;
    bool writeAudio(const std::int16_t* samples, std::size_t count, std::int64_t time, std::int64_t duration) override;
    bool finalize() override;

    // Buffers dropped because the encoder did not keep up, and what waits for it now.
    std::uint64_t droppedVideoBuffers() const { return videoSource ? videoSource->dropped() : 0; }
    std::uint64_t droppedAudioBuffers() const { return audioSource ? audioSource->dropped() : 0; }
    std::uint64_t queuedVideoBytes() const { return videoSource ? videoSource->queuedBytes() : 0; }

private:
    GstMediaWriter() = default;
    bool failed();
    bool push(BoundedAppSource& source, GstPtr<GstBuffer> buffer);

    GstPtr<GstElement> pipeline;
    std::unique_ptr<BoundedAppSource> videoSource;
    std::unique_ptr<BoundedAppSource> audioSource;
    std::string path;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool broken = false;
    bool finished = false;
};

} // namespace nidora::recorder
