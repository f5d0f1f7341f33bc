#include "gstreamer/gst_recorder_backend.h"

#include "gstreamer/gst_media_writer.h"
#include "gstreamer/png_decoder.h"
#include "gstreamer/pulse_loopback_source.h"

#include <nidora/gst_ptr.h>

namespace nidora::recorder {

bool GstRecorderBackend::startup()
{
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return false;
    return adoptGst(gst_element_factory_find("x264enc")) != nullptr;
}

std::optional<BgraPicture> GstRecorderBackend::decodePng(const std::uint8_t* bytes, std::size_t length)
{
    return recorder::decodePng(bytes, length);
}

std::unique_ptr<MediaWriter> GstRecorderBackend::createWriter(const WriterSettings& settings)
{
    return GstMediaWriter::create(settings);
}

std::unique_ptr<LoopbackSource> GstRecorderBackend::openLoopback()
{
    return PulseLoopbackSource::open();
}

} // namespace nidora::recorder
