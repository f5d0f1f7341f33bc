/*
 * Encodes NV12 frames and optional PCM sound into a fragmented MP4 through a GStreamer pipeline,
 * where a video branch and an audio branch meet in mp4mux ahead of a filesink. create() builds and
 * starts it, and returns null when an element is missing, a link fails or the start fails. The
 * write methods copy their data into timestamped buffers and pass them to push(), which refuses
 * them after finalize() or a pipeline error. finalize() ends the streams and waits for the muxer
 * to complete the file.
 */
#include "gstreamer/gst_media_writer.h"

#include <gst/video/video.h>

#include <cstdio>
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
    // Listed in order of preference. The lookup only asks the registry and creates no element.
    // When none is found, create() fails for a file with sound, and the recorder then tries again
    // without it.
    for (const char* name : {"voaacenc", "avenc_aac", "fdkaacenc"}) {
        if (adoptGst(gst_element_factory_find(name)))
            return name;
    }
    return nullptr;
}

GstElement* make(GstElement* bin, const char* factory)
{
    GstElement* element = gst_element_factory_make(factory, nullptr);
    // The bin takes ownership, so callers hold a borrowed pointer that lives as long as the
    // pipeline.
    if (element)
        gst_bin_add(GST_BIN(bin), element);
    return element;
}

} // namespace

std::unique_ptr<GstMediaWriter> GstMediaWriter::create(const WriterSettings& settings, const GstMediaWriterLimits& limits)
{
    // A fractional rate is cut, 12.5 to 12, for the caps and the keyframe distance; buffers carry
    // their own times.
    const int fps = std::max(1, int(settings.fps));
    std::unique_ptr<GstMediaWriter> writer(new GstMediaWriter);
    writer->width = settings.width;
    writer->height = settings.height;
    writer->stride = settings.stride;
    writer->path = settings.path;
    // The writer owns the pipeline from here on, so each early return below shuts it down through
    // the destructor.
    writer->pipeline = adoptGst(gst_pipeline_new("desktop-recorder"));
    GstElement* bin = writer->pipeline.get();

    GstElement* video = make(bin, "appsrc");
    GstElement* encoder = make(bin, "x264enc");
    GstElement* parser = make(bin, "h264parse");
    GstElement* mux = make(bin, "mp4mux");
    GstElement* sink = make(bin, "filesink");
    if (!video || !encoder || !parser || !mux || !sink)
        return nullptr;
    const GstPtr<GstCaps> videoCaps = adoptGst(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "NV12",
        "width", G_TYPE_INT, settings.width, "height", G_TYPE_INT, settings.height, "framerate", GST_TYPE_FRACTION,
        fps, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    g_object_set(video, "caps", videoCaps.get(), "format", GST_FORMAT_TIME, nullptr);
    // No lookahead and no B-frames: a frame leaves the encoder at once, so fragments close on
    // time. One keyframe a second lets every fragment start clean.
    gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "superfast");
    // x264enc counts in kbit/s: 1920 × 1080 × 3 / 1000 gives 6220. The product is formed in 64
    // bits.
    g_object_set(encoder, "bitrate", guint(std::int64_t(settings.width) * settings.height * 3 / 1000), "key-int-max",
        guint(fps), "threads", guint(1), nullptr);
    // In milliseconds. Fragments already written stay playable even if the file is never
    // finalized.
    g_object_set(mux, "fragment-duration", guint(1000), nullptr);
    g_object_set(sink, "location", settings.path.c_str(), nullptr);
    // Straight to the file: filesink's own buffer would hold the first fragments back.
    gst_util_set_object_arg(G_OBJECT(sink), "buffer-mode", "unbuffered");
    if (!gst_element_link_many(video, encoder, parser, mux, nullptr) || !gst_element_link(mux, sink))
        return nullptr;
    writer->videoSource = std::make_unique<BoundedAppSource>(video, "video", limits.video);

    if (settings.withAudio) {
        const char* aac = aacEncoder();
        GstElement* audio = make(bin, "appsrc");
        GstElement* aacEncoder = aac ? make(bin, aac) : nullptr;
        GstElement* aacParser = make(bin, "aacparse");
        if (!audio || !aacEncoder || !aacParser)
            return nullptr;
        // The branch has no converter or resampler, so samples must arrive exactly in this format.
        const GstPtr<GstCaps> audioCaps = adoptGst(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING,
            "S16LE", "layout", G_TYPE_STRING, "interleaved", "channels", G_TYPE_INT, 1, "rate", G_TYPE_INT, 48000,
            nullptr));
        g_object_set(audio, "caps", audioCaps.get(), "format", GST_FORMAT_TIME, nullptr);
        g_object_set(aacEncoder, "bitrate", 192000, nullptr);
        if (!gst_element_link_many(audio, aacEncoder, aacParser, mux, nullptr))
            return nullptr;
        writer->audioSource = std::make_unique<BoundedAppSource>(audio, "audio", limits.audio);
    }

    // The file opens on the way to PAUSED: a folder that cannot be written fails here.
    if (gst_element_set_state(bin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE || writer->failed())
        return nullptr;
    return writer;
}

GstMediaWriter::~GstMediaWriter()
{
    // GStreamer requires elements to be in the NULL state before their last reference goes. After
    // finalize() this repeats a state already reached.
    if (pipeline)
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

bool GstMediaWriter::failed()
{
    if (broken)
        return true;
    const GstPtr<GstBus> bus = adoptGst(gst_element_get_bus(pipeline.get()));
    // Does not wait. Popping removes the message from the bus, so the error has to be remembered
    // in broken; messages of other types are discarded along the way.
    if (adoptGst(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)))
        broken = true;
    return broken;
}

bool GstMediaWriter::push(BoundedAppSource& source, GstPtr<GstBuffer> buffer)
{
    // Errors arise on the pipeline's own threads, so a write may still be accepted shortly before
    // the failure shows up here.
    if (finished || failed())
        return false;
    return source.push(std::move(buffer));
}

bool GstMediaWriter::writeVideo(const std::uint8_t* nv12, std::size_t size, std::int64_t time, std::int64_t duration)
{
    // Copied because the recorder reuses its frame buffer for the next picture while the encoder
    // may still be reading this one.
    GstPtr<GstBuffer> buffer = adoptGst(gst_buffer_new_memdup(nv12, size));
    // The rows are `stride` apart, wider than GStreamer's own NV12 layout for most widths.
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0, gsize(stride) * height, 0, 0};
    gint strides[GST_VIDEO_MAX_PLANES] = {stride, stride, 0, 0};
    // For a width of 1366 GStreamer would assume rows of 1368 bytes, but these are 1376 apart;
    // without this description the picture would come out skewed.
    gst_buffer_add_video_meta_full(buffer.get(), GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_NV12, width, height, 2,
        offsets, strides);
    GST_BUFFER_PTS(buffer.get()) = nanoseconds(time);
    GST_BUFFER_DURATION(buffer.get()) = nanoseconds(duration);
    return push(*videoSource, std::move(buffer));
}

bool GstMediaWriter::writeAudio(const std::int16_t* samples, std::size_t count, std::int64_t time, std::int64_t duration)
{
    if (!audioSource)
        return false;
    // The count is in samples of two bytes: 48,000 of them make 96,000 bytes.
    GstPtr<GstBuffer> buffer = adoptGst(gst_buffer_new_memdup(samples, count * sizeof(std::int16_t)));
    GST_BUFFER_PTS(buffer.get()) = nanoseconds(time);
    GST_BUFFER_DURATION(buffer.get()) = nanoseconds(duration);
    return push(*audioSource, std::move(buffer));
}

bool GstMediaWriter::finalize()
{
    // A repeated call returns the first outcome without waiting again.
    if (finished)
        return !broken;
    finished = true;
    // The muxer finishes only once each of its inputs has ended, so an audio branch left open
    // would hold the wait below until its timeout.
    videoSource->endOfStream();
    if (audioSource)
        audioSource->endOfStream();
    if (droppedVideoBuffers() || droppedAudioBuffers())
        std::fprintf(stderr, "Desktop recorder: %s lost %llu video and %llu audio buffers to a full queue\n",
            path.c_str(), static_cast<unsigned long long>(droppedVideoBuffers()),
            static_cast<unsigned long long>(droppedAudioBuffers()));
    const GstPtr<GstBus> bus = adoptGst(gst_element_get_bus(pipeline.get()));
    const GstPtr<GstMessage> message = adoptGst(gst_bus_timed_pop_filtered(bus.get(), 30 * GST_SECOND,
        GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    // After 30 seconds without an answer the message is null, which counts as incomplete just as
    // an error does.
    const bool complete = message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
    // Closes the file, and comes after the wait because stopping earlier would discard data still
    // in the queues.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    broken = broken || !complete;
    return complete;
}

} // namespace nidora::recorder
