#include "receive_repair.h"

#include "gst_ptr.h"
#include "gst_support.h"
#include "key_frame_requests.h"
#include "webrtc_context.h"

#include <gst/video/video.h>

#include <memory>
#include <mutex>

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

struct KeyFrameGate {
    explicit KeyFrameGate(int intervalMs) : requests(intervalMs) {}
    std::mutex mutex;
    KeyFrameRequests requests;
};

using SharedGate = std::shared_ptr<KeyFrameGate>;

KeyFrameGate& gateOf(gpointer user)
{
    return **static_cast<SharedGate*>(user);
}

void addProbe(GstElement* element, const char* padName, GstPadProbeType type, GstPadProbeCallback callback,
              const SharedGate& gate)
{
    const GstPtr<GstPad> pad = adoptGst(gst_element_get_static_pad(element, padName));
    gst_pad_add_probe(pad.get(), type, callback, new SharedGate(gate),
                      [](gpointer user) { delete static_cast<SharedGate*>(user); });
}

bool isKeyFrame(GstPadProbeInfo* info)
{
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer && (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST))
        buffer = gst_buffer_list_get(GST_PAD_PROBE_INFO_BUFFER_LIST(info), 0);
    return buffer && !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
}

GstPadProbeReturn onLossOrRequest(GstPad* pad, GstPadProbeInfo* info, gpointer user)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM && gst_event_has_name(event, "GstRTPPacketLost")) {
        {
            KeyFrameGate& gate = gateOf(user);
            std::lock_guard lock(gate.mutex);
            gate.requests.packetLost();
        }
        // The picture is broken from here until the next key frame: ask for one now rather
        // than waiting for the periodic one. The request passes the upstream probe below.
        gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, FALSE, 0));
        return GST_PAD_PROBE_OK;
    }
    if (!gst_video_event_is_force_key_unit(event) || GST_EVENT_IS_DOWNSTREAM(event))
        return GST_PAD_PROBE_OK;
    KeyFrameGate& gate = gateOf(user);
    std::lock_guard lock(gate.mutex);
    return gate.requests.ask(monotonicMs()) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

// Packets keep arriving while the picture is broken, so each one is the moment to check whether
// a held request is due.
GstPadProbeReturn onPacket(GstPad* pad, GstPadProbeInfo*, gpointer user)
{
    KeyFrameGate& gate = gateOf(user);
    {
        std::lock_guard lock(gate.mutex);
        if (!gate.requests.heldRequestDue(monotonicMs()))
            return GST_PAD_PROBE_OK;
    }
    qCDebug(lcMedia) << "Key frame asked for again: a loss came inside the request interval";
    // Straight to the jitter buffer: through this pad the request would meet the limit again.
    const GstPtr<GstPad> peer = adoptGst(gst_pad_get_peer(pad));
    if (peer)
        gst_pad_send_event(peer.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, FALSE, 0));
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onFrameOut(GstPad*, GstPadProbeInfo* info, gpointer user)
{
    KeyFrameGate& gate = gateOf(user);
    std::lock_guard lock(gate.mutex);
    gate.requests.frameOut(isKeyFrame(info));
    return GST_PAD_PROBE_OK;
}

} // namespace

void requestKeyFramesOnLoss(GstElement* depayloader, int intervalMs)
{
    const auto gate = std::make_shared<KeyFrameGate>(intervalMs);
    addProbe(depayloader, "sink", GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_UPSTREAM),
             onLossOrRequest, gate);
    addProbe(depayloader, "sink", GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onPacket,
             gate);
    addProbe(depayloader, "src", GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onFrameOut,
             gate);
}

} // namespace nidora::media
