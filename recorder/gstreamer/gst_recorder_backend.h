#pragma once

#include "core/recorder_backend.h"

#include <mutex>

namespace nidora::recorder {

// The Linux backend: libpng, x264 and AAC through GStreamer, PulseAudio loopback.
class GstRecorderBackend : public RecorderBackend
{
public:
    bool startup() override;
    std::optional<BgraPicture> decodePng(const std::uint8_t* bytes, std::size_t length) override;
    std::unique_ptr<MediaWriter> createWriter(const WriterSettings& settings) override;
    std::unique_ptr<LoopbackSource> openLoopback() override;

private:
    void reportLoopback(const std::optional<std::string>& failure);

    // Capture threads of several recordings open at once.
    std::mutex m_loopbackLock;
    bool m_loopbackFailed = false;
};

} // namespace nidora::recorder
