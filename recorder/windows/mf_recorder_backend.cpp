#include "windows/mf_recorder_backend.h"

#include "windows/mf_media_writer.h"
#include "windows/wasapi_loopback_source.h"
#include "windows/wic_png_decoder.h"

#include <mfapi.h>
#include <objbase.h>

namespace nidora::recorder {

bool MfRecorderBackend::startup()
{
    prepareThread();
    // Started once and never shut down: the recorder lives as long as the process.
    return SUCCEEDED(MFStartup(0x20070, MFSTARTUP_FULL));
}

void MfRecorderBackend::prepareThread()
{
    // Once per thread. A thread already in a single-threaded apartment (the host's UI thread)
    // answers RPC_E_CHANGED_MODE, which serves as well.
    thread_local bool initialized = false;
    if (!initialized) {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        initialized = SUCCEEDED(result) || result == RPC_E_CHANGED_MODE;
    }
}

std::optional<BgraPicture> MfRecorderBackend::decodePng(const std::uint8_t* bytes, std::size_t length)
{
    prepareThread();
    return decodePngWithWic(bytes, length);
}

std::unique_ptr<MediaWriter> MfRecorderBackend::createWriter(const WriterSettings& settings)
{
    prepareThread();
    return MfMediaWriter::create(settings);
}

std::unique_ptr<LoopbackSource> MfRecorderBackend::openLoopback()
{
    prepareThread();
    return WasapiLoopbackSource::open();
}

} // namespace nidora::recorder
