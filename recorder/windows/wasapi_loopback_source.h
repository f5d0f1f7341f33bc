#pragma once

#include "core/recorder_backend.h"
#include "windows/com_ptr.h"

#include <audioclient.h>

namespace nidora::recorder {

// What the default output device plays, through a shared-mode WASAPI client in loopback.
class WasapiLoopbackSource : public LoopbackSource
{
public:
    static std::unique_ptr<WasapiLoopbackSource> open();
    ~WasapiLoopbackSource() override;

    std::optional<LoopbackPacket> nextPacket() override;

private:
    ComPtr<IAudioClient> client;
    ComPtr<IAudioCaptureClient> capture;
    SampleFormat format = SampleFormat::unsupported;
    int channels = 1;
    int rate = 48'000;
    std::size_t frameBytes = 0;
    bool started = false;
};

} // namespace nidora::recorder
