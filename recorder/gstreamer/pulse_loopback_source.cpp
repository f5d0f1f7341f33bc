#include "gstreamer/pulse_loopback_source.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>

namespace nidora::recorder {

std::unique_ptr<PulseLoopbackSource> PulseLoopbackSource::open()
{
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        "pulsesrc device=@DEFAULT_MONITOR@ client-name=nidora-recorder ! "
        "appsink name=sink sync=false max-buffers=500 drop=true "
        "caps=audio/x-raw,format={F32LE,S16LE},layout=interleaved",
        &error);
    if (!pipeline) {
        g_clear_error(&error);
        return nullptr;
    }
    g_clear_error(&error);
    std::unique_ptr<PulseLoopbackSource> source(new PulseLoopbackSource);
    source->pipeline = pipeline;
    source->sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    // No sound server or no output device: the recording goes on without captured sound.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE
        || gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND) == GST_STATE_CHANGE_FAILURE)
        return nullptr;
    return source;
}

PulseLoopbackSource::~PulseLoopbackSource()
{
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (sink)
        gst_object_unref(sink);
    gst_object_unref(pipeline);
}

std::optional<LoopbackPacket> PulseLoopbackSource::nextPacket()
{
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 0);
    if (!sample)
        return std::nullopt;
    LoopbackPacket packet;
    GstAudioInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_audio_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer
        && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        packet.format = GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_F32LE ? SampleFormat::float32
            : GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_S16LE         ? SampleFormat::int16
                                                                             : SampleFormat::unsupported;
        packet.channels = GST_AUDIO_INFO_CHANNELS(&info);
        packet.rate = GST_AUDIO_INFO_RATE(&info);
        packet.frames = GST_AUDIO_INFO_BPF(&info) > 0 ? map.size / GST_AUDIO_INFO_BPF(&info) : 0;
        packet.silent = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_GAP);
        packet.data.assign(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return packet;
}

} // namespace nidora::recorder
