#pragma once

#include "core/recorder_backend.h"

namespace nidora::recorder {

// The Linux backend: libpng, x264 and AAC through GStreamer, PulseAudio loopback.
class GstRecorderBackend : public RecorderBackend
{
public:
    bool startup() override;
    std::optional<BgraPicture> decodePng(const std::uint8_t* bytes, std::size_t length) override;
    std::unique_ptr<MediaWriter> createWriter(const WriterSettings& settings) override;
    std::unique_ptr<LoopbackSource> openLoopback() override;
};

} // namespace nidora::recorder
