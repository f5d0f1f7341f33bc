/*
 * Records what the default output device plays by opening its WASAPI client in loopback mode.
 * Opening reads the device's mix format, keeps its key figures and starts the stream; each poll
 * then copies one waiting packet out of the device's buffer. COM has to be initialised on the
 * calling thread beforehand, which the backend does before it calls open().
 */
#include "windows/wasapi_loopback_source.h"

#include <mmdeviceapi.h>

namespace nidora::recorder {

namespace {

// REFERENCE_TIME counts units of 100 ns.
constexpr REFERENCE_TIME oneSecond = 10'000'000;
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, spelled out: mingw-w64 has no import library that defines it.
constexpr GUID ieeeFloatSubFormat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Only 32-bit float and 16-bit integer samples are recognised; other layouts are reported as
// unsupported instead of being misread.
SampleFormat sampleFormatOf(const WAVEFORMATEX& mix)
{
    bool isFloat = mix.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    int bits = mix.wBitsPerSample;
    // The extensible fields exist only if cbSize announces the 22 bytes that follow the basic
    // structure, so the cast depends on this check.
    if (mix.wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix.cbSize >= 22) {
        const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(mix);
        isFloat = IsEqualGUID(extensible.SubFormat, ieeeFloatSubFormat);
        if (extensible.Samples.wValidBitsPerSample != 0)
            bits = extensible.Samples.wValidBitsPerSample;
    }
    if (isFloat)
        return mix.wBitsPerSample == 32 ? SampleFormat::float32 : SampleFormat::unsupported;
    // Both the valid bits and the container must be 16. A valid size of 16 in a 32-bit container
    // is unsupported, since the samples would lie 4 bytes apart.
    return (bits == 0 ? 16 : bits) == 16 && mix.wBitsPerSample == 16 ? SampleFormat::int16 : SampleFormat::unsupported;
}

} // namespace

std::unique_ptr<WasapiLoopbackSource> WasapiLoopbackSource::open()
{
    ComPtr<IMMDeviceEnumerator> devices;
    ComPtr<IMMDevice> device;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
            reinterpret_cast<void**>(devices.put()))))
        return nullptr;
    // The multimedia role is tried only when there is no console default.
    if (FAILED(devices->GetDefaultAudioEndpoint(eRender, eConsole, device.put()))
        && FAILED(devices->GetDefaultAudioEndpoint(eRender, eMultimedia, device.put())))
        return nullptr;
    auto source = std::unique_ptr<WasapiLoopbackSource>(new WasapiLoopbackSource);
    WAVEFORMATEX* mix = nullptr;
    if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(source->client.put())))
        || FAILED(source->client->GetMixFormat(&mix)))
        return nullptr;
    // The figures are copied now because mix is freed below.
    source->format = sampleFormatOf(*mix);
    source->channels = mix->nChannels == 0 ? 1 : mix->nChannels;
    source->rate = int(mix->nSamplesPerSec);
    source->frameBytes = mix->nBlockAlign;
    // Loopback works on a render device in shared mode. The buffer is asked to hold one second, so
    // polls may come late by somewhat less than that without losing sound.
    const HRESULT initialized
        = source->client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, oneSecond, 0, mix, nullptr);
    // Freed before the result is checked, so the failure return below does not leak it.
    CoTaskMemFree(mix);
    if (FAILED(initialized)
        || FAILED(source->client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(source->capture.put())))
        || FAILED(source->client->Start()))
        return nullptr;
    // Set only after Start succeeded; the destructor stops the client on this flag, and client may
    // still be null without it.
    source->started = true;
    return source;
}

WasapiLoopbackSource::~WasapiLoopbackSource()
{
    if (started)
        client->Stop();
}

std::optional<LoopbackPacket> WasapiLoopbackSource::nextPacket()
{
    UINT32 waiting = 0;
    if (FAILED(capture->GetNextPacketSize(&waiting)) || waiting == 0)
        return std::nullopt;
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    if (FAILED(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr)))
        return std::nullopt;
    LoopbackPacket packet{format, channels, rate, frames, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0, {}};
    // A silent packet carries its frame count but no bytes, so the reader still knows how much
    // time it covers. Otherwise 480 frames of 8 bytes copy 3840 bytes.
    if (data && !packet.silent)
        packet.data.assign(data, data + std::size_t(frames) * frameBytes);
    // The data points into the device's buffer, so it is handed back only after the copy, with the
    // same frame count that GetBuffer gave.
    capture->ReleaseBuffer(frames);
    return packet;
}

} // namespace nidora::recorder
