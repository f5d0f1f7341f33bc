/*
 * Turns a source pad that webrtcbin exposes for a received stream into a running decode chain.
 * onReceivedPad reads the pad's caps, pins the codec, and under the context's mutex finds the
 * m-line and its RemoteTrackBackend. makeDecodeChain then makes the elements, which are added to
 * the pipeline, linked and started before the pad is joined to them. Last, a posted call to
 * onRemotePad picks the backend up from the context's map, so it has to be stored there first.
 */
#include "receive_chain.h"

#include "gst_ptr.h"
#include "gst_support.h"
#include "peer_connection_backend.h"
#include "receive_repair.h"
#include "webrtc_context.h"

#include <gst/webrtc/webrtc.h>

#include <vector>

namespace nidora::media {

namespace {

// Pins a receiving transceiver's codecs to what was negotiated, so later offers from the same
// peer are accepted (webrtcbin otherwise compares them against nothing and refuses).
void pinCodecPreferences(GstPad* pad, const GstCaps* caps)
{
    GstWebRTCRTPTransceiver* found = nullptr;
    g_object_get(pad, "transceiver", &found, nullptr);
    const GstPtr<GstWebRTCRTPTransceiver> trans = adoptGst(found);
    if (!trans)
        return;
    // Preferences already present are kept, such as those attachSender and addReceiveOnly set.
    // g_object_get hands over a reference, which the temporary GstPtr in the test releases.
    GstCaps* existing = nullptr;
    g_object_get(trans.get(), "codec-preferences", &existing, nullptr);
    if (adoptGst(existing))
        return;
    // The pad's caps are shared and must not be changed, so the fields are removed from a copy.
    const GstPtr<GstCaps> pinned = adoptGst(gst_caps_copy(caps));
    GstStructure* s = gst_caps_get_structure(pinned.get(), 0);
    // These fields describe this one stream rather than the codec. Left in, they would keep a
    // later offer with, say, another SSRC from matching.
    gst_structure_remove_fields(s, "ssrc", "profile-level-id", "a-framerate", nullptr);
    gst_structure_filter_and_map_in_place(
        s, [](GQuark field, GValue*, gpointer) -> gboolean {
            // Returning false drops the field: "sprop-parameter-sets" goes, "clock-rate" stays.
            return !g_str_has_prefix(g_quark_to_string(field), "sprop-");
        },
        nullptr);
    g_object_set(trans.get(), "codec-preferences", pinned.get(), nullptr);
}

// Key frames asked for after an unrepaired loss: at most this often.
constexpr int kKeyFrameRequestIntervalMs = 300;

// Returns the new element unadopted; the caller wraps it in a GstPtr.
GstElement* makeVideoDepayloader(const char* factory)
{
    GstElement* depay = makeElement(factory);
    requestKeyFramesOnLoss(depay, kKeyFrameRequestIntervalMs);
    return depay;
}

// Depayloader to sink for one received stream, not yet in a bin; throws when an element is
// missing (the ones made so far are released).
std::vector<GstPtr<GstElement>> makeDecodeChain(const QString& kind, const QString& codec, int mline,
                                                RemoteTrackBackend& backend, bool playRemoteAudio)
{
    std::vector<GstPtr<GstElement>> chain;
    if (kind == "video") {
        // Any video codec other than VP8 is taken for H.264, and any kind other than video for
        // Opus audio.
        if (codec == "VP8") {
            chain.push_back(adoptGst(makeVideoDepayloader("rtpvp8depay")));
            chain.push_back(adoptGst(makeElement("vp8dec")));
        } else {
            chain.push_back(adoptGst(makeVideoDepayloader("rtph264depay")));
            chain.push_back(adoptGst(makeElement("h264parse")));
            GstElement* dec = makeElement("avdec_h264");
            // A single thread rules out frame threading, which would hold pictures back by some
            // frames.
            g_object_set(dec, "max-threads", 1, nullptr);
            chain.push_back(adoptGst(dec));
        }
        chain.push_back(adoptGst(makeElement("videoconvert")));
        GstElement* rgba = makeElement("capsfilter");
        const GstPtr<GstCaps> c = adoptGst(gst_caps_from_string("video/x-raw,format=RGBA"));
        g_object_set(rgba, "caps", c.get(), nullptr);
        chain.push_back(adoptGst(rgba));
        GstElement* sink = makeElement("appsink");
        // Pictures are not held for the clock, and the queue has one place: a new picture replaces
        // the one waiting, so a slow reader gets the latest and does not block the decoder.
        g_object_set(sink, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
        // Relies on a backend made for video; onReceivedPad replaces one whose kind differs before
        // it gets here.
        backend.frames()->attachAppSink(sink);
        chain.push_back(adoptGst(sink));
    } else {
        chain.push_back(adoptGst(makeElement("rtpopusdepay")));
        GstElement* decoder = makeElement("opusdec");
        // A lost packet is concealed, or rebuilt from the in-band FEC of the next one.
        g_object_set(decoder, "plc", TRUE, "use-inband-fec", TRUE, nullptr);
        chain.push_back(adoptGst(decoder));
        chain.push_back(adoptGst(makeElement("audioconvert")));
        chain.push_back(adoptGst(makeElement("audioresample")));
        // The bus watch finds the remote track of a level message by this name.
        const QByteArray levelName = QByteArray("level-m") + QByteArray::number(mline);
        GstElement* meter = makeElement("level", levelName.constData());
        // One level message every 250 ms, so four a second.
        g_object_set(meter, "interval", guint64(250 * GST_MSECOND), "post-messages", TRUE, nullptr);
        chain.push_back(adoptGst(meter));
        // The volume comes after the meter, so turning it down does not lower the reported level.
        GstElement* volume = makeElement("volume");
        backend.attachVolume(volume);
        chain.push_back(adoptGst(volume));
        GstElement* sink = nullptr;
        if (playRemoteAudio)
            sink = gst_element_factory_make("autoaudiosink", nullptr);
        // Reached when playback is off and also when there is no autoaudiosink. The chain still
        // needs an end, so that audio keeps flowing through the meter. The fakesink neither waits
        // for the clock nor delays the pipeline's state change for a first buffer.
        if (!sink) {
            sink = makeElement("fakesink");
            g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        }
        chain.push_back(adoptGst(sink));
    }
    return chain;
}

} // namespace

void onReceivedPad(GstElement*, GstPad* pad, gpointer context)
{
    // Sink pads, such as those requested for senders, are not received streams.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    auto* ctx = static_cast<WebrtcContext*>(context);
    // Caps may not be set on the pad yet; what it could carry is asked for instead.
    GstPtr<GstCaps> caps = adoptGst(gst_pad_get_current_caps(pad));
    if (!caps)
        caps = adoptGst(gst_pad_query_caps(pad, nullptr));
    const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
    const QString kind = QString::fromUtf8(gst_structure_get_string(s, "media"));
    const QString codec = QString::fromUtf8(gst_structure_get_string(s, "encoding-name")).toUpper();
    int payload = -1;
    gst_structure_get_int(s, "payload", &payload);
    guint ssrc = 0;
    const bool hasSsrc = gst_structure_get_uint(s, "ssrc", &ssrc);
    pinCodecPreferences(pad, caps.get());

    std::shared_ptr<RemoteTrackBackend> backend;
    QString streamId;
    int mline;
    {
        std::lock_guard lock(ctx->mutex);
        // The SSRC the remote announced names the m-line; the payload type is the fallback
        // (a src pad's name does not follow the m-line).
        mline = hasSsrc ? ctx->remote.mlineOfSsrc(ssrc) : -1;
        if (mline < 0)
            mline = ctx->remote.mlineOfPayload(payload);
        if (mline < 0) {
            qCWarning(lcMedia) << "Received" << kind << "payload" << payload << "matching no m-line";
            // The pad stays unlinked and no track is announced.
            return;
        }
        streamId = ctx->remote.media.value(mline).streamId;
        backend = ctx->remoteBackends.value(mline);
        // A backend of the same kind is reused, by which onRemotePad recognises a track it already
        // has after a rebuild. If the kind changed, a new backend replaces it and leads to a new
        // track.
        if (!backend || backend->kind() != kind) {
            backend = std::make_shared<RemoteTrackBackend>(kind, mline);
            ctx->remoteBackends[mline] = backend;
        }
    }

    std::vector<GstPtr<GstElement>> made;
    // Elements are made after the mutex is released. The exception has to end here, as it must not
    // pass through the C code of GStreamer that called this function.
    try {
        made = makeDecodeChain(kind, codec, mline, *backend, ctx->playRemoteAudio);
    } catch (const std::exception& e) {
        qCWarning(lcMedia) << "Cannot decode received" << kind << ":" << e.what();
        return;
    }
    std::vector<GstElement*> chain;
    for (GstPtr<GstElement>& e : made) {
        chain.push_back(e.get());
        gst_bin_add(GST_BIN(ctx->pipeline), e.release()); // the bin takes over the floating reference
    }
    // Elements can be linked only once they share a bin, hence after the loop above.
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        gst_element_link(chain[i], chain[i + 1]);
    // New elements start in the NULL state. They are brought to the pipeline's state before the
    // pad is linked, so that the first packets do not meet an element that refuses data.
    for (GstElement* e : chain)
        gst_element_sync_state_with_parent(e);
    const GstPtr<GstPad> sinkPad = adoptGst(gst_element_get_static_pad(chain.front(), "sink"));
    if (gst_pad_link(pad, sinkPad.get()) != GST_PAD_LINK_OK)
        qCWarning(lcMedia) << "Could not link received" << kind;
    // Captures values only, not the backend or the pad; onRemotePad looks the backend up again by
    // m-line under the mutex.
    ctx->post([mline, kind, streamId](PeerConnectionBackend& pc) { pc.onRemotePad(mline, kind, streamId); });
}

} // namespace nidora::media
