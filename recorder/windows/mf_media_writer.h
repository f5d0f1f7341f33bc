#pragma once

#include "core/recorder_backend.h"
#include "windows/com_ptr.h"

#include <mfidl.h> // before mfreadwrite.h, which uses its types
#include <mfreadwrite.h>

namespace nidora::recorder {

// Media Foundation sink writer: H.264 from NV12 and mono AAC from 16-bit PCM into fragmented
// MP4, so a host that dies mid-recording leaves a file that plays up to its last fragment.
class MfMediaWriter : public MediaWriter
{
public:
    static std::unique_ptr<MfMediaWriter> create(const WriterSettings& settings);

    bool writeVideo(const std::uint8_t* nv12, std::size_t size, std::int64_t time, std::int64_t duration) override;
    bool writeAudio(const std::int16_t* samples, std::size_t count, std::int64_t time, std::int64_t duration) override;
    bool finalize() override;

private:
    bool writeSample(DWORD stream, const void* data, std::size_t size, std::int64_t time, std::int64_t duration);

    ComPtr<IMFSinkWriter> writer;
    DWORD videoStream = 0;
    DWORD audioStream = 0;
    bool withAudio = false;
};

} // namespace nidora::recorder
