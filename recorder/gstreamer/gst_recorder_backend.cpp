#include "gstreamer/gst_recorder_backend.h"

#include "gstreamer/gst_media_writer.h"
#include "gstreamer/png_decoder.h"
#include "gstreamer/pulse_loopback_source.h"

#include <gst/gst.h>

namespace nidora::recorder {

bool GstRecorderBackend::startup()
{
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return false;
    GstElementFactory* encoder = gst_element_factory_find("x264enc");
    if (!encoder)
        return false;
    gst_object_unref(encoder);
    return true;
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
