#pragma once

#include "core/recorder_backend.h"

#include <gst/gst.h>

namespace nidora::recorder {

// H.264 (x264) and mono AAC into fragmented MP4: fragments of at most a second, so a process
// that dies mid-recording leaves a file that plays up to its last fragment.
class GstMediaWriter : public MediaWriter
{
public:
    static std::unique_ptr<GstMediaWriter> create(const WriterSettings& settings);
    ~GstMediaWriter() override;

    bool writeVideo(const std::uint8_t* nv12, std::size_t size, std::int64_t time, std::int64_t duration) override;
    bool writeAudio(const std::int16_t* samples, std::size_t count, std::int64_t time, std::int64_t duration) override;
    bool finalize() override;

private:
    GstMediaWriter() = default;
    bool failed();
    bool push(GstElement* source, GstBuffer* buffer);

    GstElement* pipeline = nullptr;
    GstElement* videoSource = nullptr;
    GstElement* audioSource = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool broken = false;
    bool finished = false;
};

} // namespace nidora::recorder
