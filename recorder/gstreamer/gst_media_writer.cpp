#include "gstreamer/gst_media_writer.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <cstring>
#include <string>

namespace nidora::recorder {

namespace {

// 100-ns media ticks to GStreamer nanoseconds.
GstClockTime nanoseconds(std::int64_t ticks)
{
    return GstClockTime(ticks) * 100;
}

// The first AAC encoder this GStreamer has.
const char* aacEncoder()
{
    for (const char* name : {"voaacenc", "avenc_aac", "fdkaacenc"}) {
        if (GstElementFactory* factory = gst_element_factory_find(name)) {
            gst_object_unref(factory);
            return name;
        }
    }
    return nullptr;
}

GstElement* make(GstElement* bin, const char* factory)
{
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (element)
        gst_bin_add(GST_BIN(bin), element);
    return element;
}

} // namespace

std::unique_ptr<GstMediaWriter> GstMediaWriter::create(const WriterSettings& settings)
{
    const int fps = std::max(1, int(settings.fps));
    std::unique_ptr<GstMediaWriter> writer(new GstMediaWriter);
    writer->width = settings.width;
    writer->height = settings.height;
    writer->stride = settings.stride;
    writer->pipeline = gst_pipeline_new("desktop-recorder");
    GstElement* bin = writer->pipeline;

    GstElement* video = make(bin, "appsrc");
    GstElement* encoder = make(bin, "x264enc");
    GstElement* parser = make(bin, "h264parse");
    GstElement* mux = make(bin, "mp4mux");
    GstElement* sink = make(bin, "filesink");
    if (!video || !encoder || !parser || !mux || !sink)
        return nullptr;
    GstCaps* videoCaps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "NV12", "width", G_TYPE_INT,
        settings.width, "height", G_TYPE_INT, settings.height, "framerate", GST_TYPE_FRACTION, fps, 1,
        "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(video, "caps", videoCaps, "format", GST_FORMAT_TIME, "max-bytes", guint64(0), nullptr);
    gst_caps_unref(videoCaps);
    // No lookahead and no B-frames: a frame leaves the encoder at once, so fragments close on
    // time. One keyframe a second lets every fragment start clean.
    gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "superfast");
    g_object_set(encoder, "bitrate", guint(std::int64_t(settings.width) * settings.height * 3 / 1000), "key-int-max",
        guint(fps), "threads", guint(1), nullptr);
    g_object_set(mux, "fragment-duration", guint(1000), nullptr);
    g_object_set(sink, "location", settings.path.c_str(), nullptr);
    // Straight to the file: filesink's own buffer would hold the first fragments back.
    gst_util_set_object_arg(G_OBJECT(sink), "buffer-mode", "unbuffered");
    if (!gst_element_link_many(video, encoder, parser, mux, nullptr) || !gst_element_link(mux, sink))
        return nullptr;
    writer->videoSource = video;

    if (settings.withAudio) {
        const char* aac = aacEncoder();
        GstElement* audio = make(bin, "appsrc");
        GstElement* aacEncoder = aac ? make(bin, aac) : nullptr;
        GstElement* aacParser = make(bin, "aacparse");
        if (!audio || !aacEncoder || !aacParser)
            return nullptr;
        GstCaps* audioCaps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
            G_TYPE_STRING, "interleaved", "channels", G_TYPE_INT, 1, "rate", G_TYPE_INT, 48000, nullptr);
        g_object_set(audio, "caps", audioCaps, "format", GST_FORMAT_TIME, "max-bytes", guint64(0), nullptr);
        gst_caps_unref(audioCaps);
        g_object_set(aacEncoder, "bitrate", 192000, nullptr);
        if (!gst_element_link_many(audio, aacEncoder, aacParser, mux, nullptr))
            return nullptr;
        writer->audioSource = audio;
    }

    // The file opens on the way to PAUSED: a folder that cannot be written fails here.
    if (gst_element_set_state(bin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE || writer->failed())
        return nullptr;
    return writer;
}

GstMediaWriter::~GstMediaWriter()
{
    if (pipeline) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

bool GstMediaWriter::failed()
{
    if (broken)
        return true;
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (message) {
        gst_message_unref(message);
        broken = true;
    }
    return broken;
}

bool GstMediaWriter::push(GstElement* source, GstBuffer* buffer)
{
    if (finished || failed()) {
        gst_buffer_unref(buffer);
        return false;
    }
    return gst_app_src_push_buffer(GST_APP_SRC(source), buffer) == GST_FLOW_OK;
}

bool GstMediaWriter::writeVideo(const std::uint8_t* nv12, std::size_t size, std::int64_t time, std::int64_t duration)
{
    GstBuffer* buffer = gst_buffer_new_memdup(nv12, size);
    // The rows are `stride` apart, wider than GStreamer's own NV12 layout for most widths.
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0, gsize(stride) * height, 0, 0};
    gint strides[GST_VIDEO_MAX_PLANES] = {stride, stride, 0, 0};
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_NV12, width, height, 2, offsets,
        strides);
    GST_BUFFER_PTS(buffer) = nanoseconds(time);
    GST_BUFFER_DURATION(buffer) = nanoseconds(duration);
    return push(videoSource, buffer);
}

bool GstMediaWriter::writeAudio(const std::int16_t* samples, std::size_t count, std::int64_t time, std::int64_t duration)
{
    if (!audioSource)
        return false;
    GstBuffer* buffer = gst_buffer_new_memdup(samples, count * sizeof(std::int16_t));
    GST_BUFFER_PTS(buffer) = nanoseconds(time);
    GST_BUFFER_DURATION(buffer) = nanoseconds(duration);
    return push(audioSource, buffer);
}

bool GstMediaWriter::finalize()
{
    if (finished)
        return !broken;
    finished = true;
    gst_app_src_end_of_stream(GST_APP_SRC(videoSource));
    if (audioSource)
        gst_app_src_end_of_stream(GST_APP_SRC(audioSource));
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
        GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    const bool complete = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    broken = broken || !complete;
    return complete;
}

} // namespace nidora::recorder
