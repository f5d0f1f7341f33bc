#pragma once

#include "core/recorder_backend.h"

namespace nidora::recorder {

// The Windows backend: WIC decoding, the Media Foundation sink writer, WASAPI loopback.
class MfRecorderBackend : public RecorderBackend
{
public:
    bool startup() override;
    void prepareThread() override;
    std::optional<BgraPicture> decodePng(const std::uint8_t* bytes, std::size_t length) override;
    std::unique_ptr<MediaWriter> createWriter(const WriterSettings& settings) override;
    std::unique_ptr<LoopbackSource> openLoopback() override;
};

} // namespace nidora::recorder
