#include "encoder_chain.h"

#include "gst_support.h"
#include "rtp_forwarder.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>

namespace nidora::media {

namespace {

// Rounds to the nearest integer, then down to an even one, at least 2, because 4:2:0 video needs
// even sides: 640 / 1.5 = 426.67 gives 427, then 426.
int evenDown(double v)
{
    const int n = qMax(2, int(std::lround(v)));
    return n - (n % 2);
}

constexpr int kExpectedAudioLossPercent = 10;

} // namespace

// Roughly what the high preset spends at 1280x720, scaled by area.
int defaultBitrateKbps(QSize size)
{
    // 640x360 has a quarter of the reference area and gets 550 kbit/s; 1920x1080 would get 4950
    // and is capped at 4000.
    const double area = double(size.width()) * size.height();
    return qBound(150, int(2200.0 * area / (1280.0 * 720.0)), 4000);
}

std::shared_ptr<EncoderChain> EncoderChain::createVideo(GstElement* pipeline, GstElement* tee,
                                                        const VideoEncoderSettings& settings,
                                                        QSize sourceSize, int sourceFps)
{
    std::shared_ptr<EncoderChain> chain(new EncoderChain);
    chain->video = true;
    chain->current = settings;
    GstElement* queue = makeElement("queue");
    g_object_set(queue, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64(0),
                 "leaky", 2 /* downstream */, nullptr);
    chain->rate = makeElement("videorate");
    g_object_set(chain->rate, "drop-only", TRUE, "skip-to-first", TRUE, nullptr);
    GstElement* scale = makeElement("videoscale");
    chain->scaleCaps = makeElement("capsfilter");
    chain->encoder = makeElement("x264enc");
    gst_util_set_object_arg(G_OBJECT(chain->encoder), "tune", "zerolatency");
    gst_util_set_object_arg(G_OBJECT(chain->encoder), "speed-preset", "ultrafast");
    g_object_set(chain->encoder, "threads", 1u, nullptr);
    GstElement* profile = makeElement("capsfilter");
    const GstPtr<GstCaps> h264 =
        adoptGst(gst_caps_from_string("video/x-h264,profile=constrained-baseline,stream-format=byte-stream"));
    g_object_set(profile, "caps", h264.get(), nullptr);
    GstElement* pay = makeElement("rtph264pay");
    g_object_set(pay, "config-interval", -1, "pt", 96u, "mtu", 1200u, "timestamp-offset", 0u,
                 "seqnum-offset", 0, nullptr);
    gst_util_set_object_arg(G_OBJECT(pay), "aggregate-mode", "zero-latency");
    GstElement* sink = makeElement("appsink");
    chain->applyVideoSettings(sourceSize, sourceFps);
    chain->attach(pipeline, tee, {queue, chain->rate, scale, chain->scaleCaps, chain->encoder, profile, pay, sink});
    return chain;
}

std::shared_ptr<EncoderChain> EncoderChain::createAudio(GstElement* pipeline, GstElement* tee)
{
    std::shared_ptr<EncoderChain> chain(new EncoderChain);
    GstElement* queue = makeElement("queue");
    g_object_set(queue, "max-size-buffers", 10u, "max-size-bytes", 0u, "max-size-time", guint64(0),
                 "leaky", 2, nullptr);
    GstElement* enc = makeElement("opusenc");
    g_object_set(enc, "bitrate", kAudioBitrate, nullptr);
    gst_util_set_object_arg(G_OBJECT(enc), "frame-size", "20");
    GstElement* pay = makeElement("rtpopuspay");
    g_object_set(pay, "pt", 111u, "timestamp-offset", 0u, "seqnum-offset", 0, nullptr);
    GstElement* sink = makeElement("appsink");
    chain->encoder = enc;
    chain->attach(pipeline, tee, {queue, enc, pay, sink});
    return chain;
}

void EncoderChain::applyVideoSettings(QSize sourceSize, int sourceFps)
{
    const double scale = qMax(1.0, current.scale);
    output = QSize(evenDown(sourceSize.width() / scale), evenDown(sourceSize.height() / scale));
    fps = current.fps > 0 ? qMin(current.fps, sourceFps) : sourceFps;
    kbps = current.bitrateKbps > 0 ? current.bitrateKbps : defaultBitrateKbps(output);
    g_object_set(rate, "max-rate", qMax(1, fps), nullptr);
    g_object_set(encoder, "bitrate", guint(qMax(16, kbps)), "key-int-max", guint(qMax(1, fps) * 3), nullptr);
    const GstPtr<GstCaps> caps = adoptGst(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, output.width(),
                                                              "height", G_TYPE_INT, output.height(), nullptr));
    g_object_set(scaleCaps, "caps", caps.get(), nullptr);
}

int EncoderChain::bitrateKbps() const
{
    if (!video)
        return 0;
    guint value = 0;
    g_object_get(encoder, "bitrate", &value, nullptr);
    return int(value);
}

void EncoderChain::reconfigure(const VideoEncoderSettings& settings, QSize sourceSize, int sourceFps)
{
    if (!video)
        return;
    const QSize before = output;
    current = settings;
    applyVideoSettings(sourceSize, sourceFps);
    // A change of bitrate or frame rate alone continues the running stream; only a new picture
    // size asks for a key frame.
    if (output != before)
        requestKeyFrame();
}

void EncoderChain::enableInbandFec()
{
    if (video)
        return;
    // The encoder spends FEC bits only when it expects loss; mobile links lose this much.
    g_object_set(encoder, "inband-fec", TRUE, "packet-loss-percentage", kExpectedAudioLossPercent, nullptr);
}

void EncoderChain::attach(GstElement* pipe, GstElement* teeElement, std::vector<GstElement*> chainElements)
{
    pipeline = refGst(pipe);
    tee = refGst(teeElement);
    elements = chainElements;
    GstElement* sink = elements.back();
    g_object_set(sink, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, "max-buffers", 64u,
                 "drop", TRUE, nullptr);
    fanout->origin = this;
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer user) -> GstFlowReturn {
        const GstPtr<GstSample> sample = adoptGst(gst_app_sink_pull_sample(appsink));
        if (!sample)
            return GST_FLOW_OK;
        auto* out = static_cast<std::shared_ptr<Fanout>*>(user)->get();
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        std::lock_guard lock(out->mutex);
        for (RtpForwarder* forwarder : out->subscribers)
            forwarder->deliver(buffer, out->origin);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<Fanout>(fanout),
                               [](gpointer user) { delete static_cast<std::shared_ptr<Fanout>*>(user); });
    for (GstElement* e : elements)
        gst_bin_add(GST_BIN(pipeline.get()), e);
    for (size_t i = 0; i + 1 < elements.size(); ++i)
        gst_element_link(elements[i], elements[i + 1]);
    for (auto it = elements.rbegin(); it != elements.rend(); ++it)
        gst_element_sync_state_with_parent(*it);
    teePad = adoptGst(gst_element_request_pad_simple(tee.get(), "src_%u"));
    const GstPtr<GstPad> sinkPad = adoptGst(gst_element_get_static_pad(elements.front(), "sink"));
    gst_pad_link(teePad.get(), sinkPad.get());
}

EncoderChain::~EncoderChain()
{
    {
        std::lock_guard lock(fanout->mutex);
        fanout->subscribers.clear();
        fanout->origin = nullptr;
    }
    // The removal holds no reference while it waits: should the probe never fire (the pipeline
    // goes first), the pad's end frees it and it kept nothing alive. The references the main-thread
    // step needs are taken when the probe fires.
    struct Removal {
        std::vector<GstElement*> elements; // owned by their bin
        std::atomic<bool> started{false};
        GstPtr<GstElement> bin;
        GstPtr<GstElement> tee;
        GstPtr<GstPad> teePad;
    };
    auto removal = std::make_shared<Removal>();
    removal->elements = elements;
    // Unlink from the tee when no buffer is in flight on that pad, then dismantle the branch.
    gst_pad_add_probe(
        teePad.get(), GST_PAD_PROBE_TYPE_IDLE,
        [](GstPad* pad, GstPadProbeInfo*, gpointer user) -> GstPadProbeReturn {
            const std::shared_ptr<Removal> r = *static_cast<std::shared_ptr<Removal>*>(user);
            if (r->started.exchange(true))
                return GST_PAD_PROBE_REMOVE;
            if (const GstPtr<GstPad> peer = adoptGst(gst_pad_get_peer(pad)))
                gst_pad_unlink(pad, peer.get());
            r->teePad = refGst(pad);
            r->tee = adoptGst(gst_pad_get_parent_element(pad));
            r->bin = adoptGst(GST_ELEMENT(gst_element_get_parent(r->elements.front())));
            postToMainThread([r] {
                // Taken out of their bin meanwhile, the elements are no longer ours to touch.
                for (GstElement* e : r->bin ? r->elements : std::vector<GstElement*>{}) {
                    gst_element_set_locked_state(e, TRUE);
                    gst_element_set_state(e, GST_STATE_NULL);
                    gst_bin_remove(GST_BIN(r->bin.get()), e);
                }
                if (r->tee)
                    gst_element_release_request_pad(r->tee.get(), r->teePad.get());
            });
            return GST_PAD_PROBE_REMOVE;
        },
        new std::shared_ptr<Removal>(std::move(removal)),
        [](gpointer user) { delete static_cast<std::shared_ptr<Removal>*>(user); });
}

void EncoderChain::subscribe(RtpForwarder* forwarder)
{
    std::lock_guard lock(fanout->mutex);
    // Subscribing twice has no effect, so a forwarder gets each packet once.
    if (std::find(fanout->subscribers.begin(), fanout->subscribers.end(), forwarder) == fanout->subscribers.end())
        fanout->subscribers.push_back(forwarder);
}

void EncoderChain::unsubscribe(RtpForwarder* forwarder)
{
    // Waits for a delivery in progress; after this returns the forwarder is not called again
    // unless it resubscribes.
    std::lock_guard lock(fanout->mutex);
    std::erase(fanout->subscribers, forwarder);
}

int EncoderChain::subscriberCount() const
{
    std::lock_guard lock(fanout->mutex);
    return int(fanout->subscribers.size());
}

void EncoderChain::requestKeyFrame(bool urgent)
{
    if (!video)
        return;
    const qint64 now = monotonicMs();
    qint64 last = lastKeyRequestMs.load();
    if (urgent)
        lastKeyRequestMs.store(now);
    else if (now - last < 250 || !lastKeyRequestMs.compare_exchange_strong(last, now))
        return;
    gst_element_send_event(encoder, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

} // namespace nidora::media
