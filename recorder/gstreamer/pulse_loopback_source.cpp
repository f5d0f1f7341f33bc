/*
 * Captures what the default output plays through a small GStreamer pipeline, pulsesrc into
 * appsink, and hands it out packet by packet. A separate probe speaks to the sound server directly
 * and has to succeed before the pipeline is opened. Once open, the pipeline fills the sink's queue
 * on its own threads, and nextPacket() empties it without waiting.
 */
#include "gstreamer/pulse_loopback_source.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>

namespace nidora::recorder {

namespace {

constexpr int probePollMicroseconds = 100 * 1000;
constexpr int probePolls = 50; // the same 5 s pulsesrc is given to start

} // namespace

// Drives a private PulseAudio main loop by hand on the calling thread until the context is ready,
// fails or runs out of polls. It can block for about five seconds: 50 polls of up to 100 ms each.
std::optional<std::string> PulseLoopbackSource::unreachableReason()
{
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "nidora-recorder-probe");
    std::optional<std::string> reason;
    // NOAUTOSPAWN keeps the probe from starting a sound server just by asking for one.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        reason = pa_strerror(pa_context_errno(context));
    for (int poll = 0; !reason; ++poll) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            break;
        // The states on the way to ready count as good; only a failed or terminated context ends
        // the probe here.
        if (!PA_CONTEXT_IS_GOOD(state))
            reason = pa_strerror(pa_context_errno(context));
        else if (poll == probePolls)
            reason = "the sound server did not answer";
        else if (pa_mainloop_prepare(loop, probePollMicroseconds) < 0 || pa_mainloop_poll(loop) < 0
                 || pa_mainloop_dispatch(loop) < 0)
            reason = "the sound server connection broke";
    }
    // The context uses the loop's API, so it is let go before the loop is freed.
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return reason;
}

std::unique_ptr<PulseLoopbackSource> PulseLoopbackSource::open()
{
    GError* parseError = nullptr;
    // The queue holds at most 500 buffers and drops the oldest when full, so a slow reader loses
    // old sound instead of stalling the capture. With sync=false buffers are handed over without
    // waiting for the clock.
    GstPtr<GstElement> pipeline = adoptGst(gst_parse_launch(
        "pulsesrc device=@DEFAULT_MONITOR@ client-name=nidora-recorder ! "
        "appsink name=sink sync=false max-buffers=500 drop=true "
        "caps=audio/x-raw,format={F32LE,S16LE},layout=interleaved",
        &parseError));
    const GstPtr<GError> error = adoptGst(parseError);
    if (!pipeline)
        return nullptr;
    std::unique_ptr<PulseLoopbackSource> source(new PulseLoopbackSource);
    source->sink = adoptGst(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    // Moved in before the start is tried: if that fails, the destructor still sets the pipeline to
    // NULL, which GStreamer requires before the last reference goes.
    source->pipeline = std::move(pipeline);
    // No sound server or no output device: the recording goes on without captured sound.
    GstElement* running = source->pipeline.get();
    // Only FAILURE is refused, because a live source normally answers NO_PREROLL rather than
    // SUCCESS.
    if (gst_element_set_state(running, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE
        || gst_element_get_state(running, nullptr, nullptr, 5 * GST_SECOND) == GST_STATE_CHANGE_FAILURE)
        return nullptr;
    return source;
}

PulseLoopbackSource::~PulseLoopbackSource()
{
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

std::optional<LoopbackPacket> PulseLoopbackSource::nextPacket()
{
    // A timeout of 0 makes this a poll: no sample queued means no packet, at once.
    const GstPtr<GstSample> sample = adoptGst(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 0));
    if (!sample)
        return std::nullopt;
    LoopbackPacket packet;
    GstAudioInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    // If the format or the bytes cannot be read, a packet without data is still returned, so the
    // caller does not take it for an empty queue.
    if (gst_audio_info_from_caps(&info, gst_sample_get_caps(sample.get())) && buffer
        && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        packet.format = GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_F32LE ? SampleFormat::float32
            : GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_S16LE         ? SampleFormat::int16
                                                                             : SampleFormat::unsupported;
        packet.channels = GST_AUDIO_INFO_CHANNELS(&info);
        packet.rate = GST_AUDIO_INFO_RATE(&info);
        // Bytes divided by bytes per frame: 3840 bytes of stereo F32LE, 8 per frame, are 480
        // frames.
        packet.frames = GST_AUDIO_INFO_BPF(&info) > 0 ? map.size / GST_AUDIO_INFO_BPF(&info) : 0;
        packet.silent = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_GAP);
        packet.data.assign(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
    }
    return packet;
}

} // namespace nidora::recorder
