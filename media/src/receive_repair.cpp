#include "receive_repair.h"

#include "gst_ptr.h"
#include "gst_support.h"
#include "webrtc_context.h"

#include <gst/video/video.h>

#include <atomic>

namespace nidora::media {

namespace {

// A lost video packet is asked for this long after the gap shows: enough for packets that
// merely overtook each other, short against any jitter buffer's latency.
constexpr int kRequestDelayMs = 5;

void configureJitterBuffer(GstElement* jitterBuffer, const QString& kind)
{
    const bool video = kind == "video";
    g_object_set(jitterBuffer, "do-retransmission", video, "do-lost", TRUE, nullptr);
    if (video)
        g_object_set(jitterBuffer, "rtx-delay", kRequestDelayMs, nullptr);
}

void onNewJitterBuffer(GstElement*, GstElement* jitterBuffer, guint, guint ssrc, gpointer user)
{
    auto* ctx = static_cast<WebrtcContext*>(user);
    std::lock_guard lock(ctx->mutex);
    const int mline = ctx->remote.mlineOfSsrc(ssrc);
    const QString kind = ctx->remote.media.value(mline).kind;
    if (kind.isEmpty())
        return; // not announced: webrtcbin's own choice stands
    configureJitterBuffer(jitterBuffer, kind);
    ctx->jitterBuffers[ssrc] = {kind, refGst(jitterBuffer)};
}

quint64 counter(const GstStructure* s, const char* name)
{
    guint64 value = 0;
    gst_structure_get_uint64(s, name, &value);
    return value;
}

} // namespace

void watchJitterBuffers(GstElement* webrtc, WebrtcContext* context)
{
    // webrtcbin names its rtpbin; its own handler (connected first) runs before ours.
    const GstPtr<GstElement> rtpbin = adoptGst(gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin"));
    if (!rtpbin) {
        qCWarning(lcMedia) << "Loss repair: webrtcbin has no rtpbin; jitter buffers keep their defaults";
        return;
    }
    g_signal_connect(rtpbin.get(), "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer), context);
}

RepairLatency::Sample jitterBufferSample(GstElement* jitterBuffer, qint64 nowMs)
{
    RepairLatency::Sample sample;
    sample.nowMs = nowMs;
    GstStructure* stats = nullptr;
    g_object_get(jitterBuffer, "stats", &stats, nullptr);
    if (!stats)
        return sample;
    sample.lost = counter(stats, "num-lost");
    sample.late = counter(stats, "num-late");
    sample.requests = counter(stats, "rtx-count");
    sample.repairRttMs = int(counter(stats, "rtx-rtt") / GST_MSECOND);
    gst_structure_free(stats);
    return sample;
}

namespace {

struct KeyFrameLimit {
    int intervalMs;
    std::atomic<qint64> lastMs{0};
};

} // namespace

void requestKeyFramesOnLoss(GstElement* depayloader, int intervalMs)
{
    const GstPtr<GstPad> sink = adoptGst(gst_element_get_static_pad(depayloader, "sink"));
    // The jitter buffer announces each packet it gave up on: the picture is broken from there
    // until the next key frame, so ask for one now rather than waiting for the periodic one.
    gst_pad_add_probe(
        sink.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad* pad, GstPadProbeInfo* info, gpointer) -> GstPadProbeReturn {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM && gst_event_has_name(event, "GstRTPPacketLost"))
                gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, FALSE, 0));
            return GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
    gst_pad_add_probe(
        sink.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer user) -> GstPadProbeReturn {
            if (!gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info)))
                return GST_PAD_PROBE_OK;
            auto* limit = static_cast<KeyFrameLimit*>(user);
            const qint64 now = monotonicMs();
            qint64 last = limit->lastMs.load();
            if ((last != 0 && now - last < limit->intervalMs) || !limit->lastMs.compare_exchange_strong(last, now))
                return GST_PAD_PROBE_DROP;
            return GST_PAD_PROBE_OK;
        },
        new KeyFrameLimit{intervalMs}, [](gpointer user) { delete static_cast<KeyFrameLimit*>(user); });
}

} // namespace nidora::media
