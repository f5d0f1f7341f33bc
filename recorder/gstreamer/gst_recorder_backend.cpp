/*
 * Serves the recorder's requests on Linux by passing them on: PNG decoding and writer creation are
 * forwarded unchanged, while opening loopback sound probes the sound server before it builds a
 * capture. GStreamer is initialised in startup(), which has to run before a capture pipeline can
 * be built. The only state kept is whether the latest loopback attempt failed, guarded by a lock.
 */
#include "gstreamer/gst_recorder_backend.h"

#include "gstreamer/gst_media_writer.h"
#include "gstreamer/png_decoder.h"
#include "gstreamer/pulse_loopback_source.h"

#include <nidora/gst_ptr.h>

#include <cstdio>

namespace nidora::recorder {

bool GstRecorderBackend::startup()
{
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return false;
    // The factory is looked up just to learn whether the x264 plugin is installed; its reference
    // is dropped at once.
    return adoptGst(gst_element_factory_find("x264enc")) != nullptr;
}

std::optional<BgraPicture> GstRecorderBackend::decodePng(const std::uint8_t* bytes, std::size_t length)
{
    // The qualifier picks the free function; unqualified, the name would find this member and
    // recurse.
    return recorder::decodePng(bytes, length);
}

std::unique_ptr<MediaWriter> GstRecorderBackend::createWriter(const WriterSettings& settings)
{
    return GstMediaWriter::create(settings);
}

std::unique_ptr<LoopbackSource> GstRecorderBackend::openLoopback()
{
    std::optional<std::string> failure = PulseLoopbackSource::unreachableReason();
    std::unique_ptr<PulseLoopbackSource> source;
    if (!failure) {
        source = PulseLoopbackSource::open();
        if (!source)
            failure = "the sound server has no output to capture";
    }
    reportLoopback(failure);
    return source;
}

void GstRecorderBackend::reportLoopback(const std::optional<std::string>& failure)
{
    // A recording opens its capture once: every failure is worth its line.
    std::lock_guard lock(m_loopbackLock);
    if (failure)
        std::fprintf(stderr, "nidora.recorder: no loopback sound (%s): recording silence\n", failure->c_str());
    else if (m_loopbackFailed)
        std::fprintf(stderr, "nidora.recorder: loopback sound is back\n");
    // Remembered so that the return of sound is printed once: fail, succeed, succeed gives one
    // failure line, one "is back" line, then nothing.
    m_loopbackFailed = failure.has_value();
}

} // namespace nidora::recorder
