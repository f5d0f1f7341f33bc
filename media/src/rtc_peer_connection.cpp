/*
 * Runs one WebRTC connection on a webrtcbin in a pipeline of its own. Each sender feeds an appsrc
 * linked to a numbered sink pad; a received stream gets a decoding chain that ends in its remote
 * track's backend. Handlers and probes on GStreamer's threads share the WebrtcContext, whose mutex
 * guards the remote summary and backends, and pass work to the main thread through post(). Offers,
 * answers, descriptions and statistics are coroutines that wait on a GstPromise. An ICE restart
 * replaces pipeline and context, while senders, remote backends and m-line numbers carry over.
 */
#include "media/rtc_peer_connection.h"

#include "gst_support.h"
#include "local_audio_capture.h"
#include "main_thread_result.h"
#include "media/media_engine.h"
#include "media/rtc_rtp_sender.h"
#include "peer_connection_backend.h"
#include "stats_normalizer.h"

#include <QCoro/QCoroTimer>
#include <QRandomGenerator>

#include <gst/app/gstappsrc.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

namespace nidora::media {

namespace {

// Default payload types, all in RTP's dynamic range (96 to 127). Sending and receiving use
// different numbers because onPadAdded may have nothing but the payload type to find the m-line
// by; addTrack can replace a sender's number.
constexpr int kVideoPayload = 96;
constexpr int kAudioPayload = 111;
constexpr int kTalkBackPayload = 112;
constexpr int kReceiveVideoPayload = 97;

// Turns webrtcbin's enum into the state names the rest of the class compares against, such as
// "connected" in onIceState. A value outside the enum reads as "new".
QString iceStateName(int state)
{
    switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: return QStringLiteral("new");
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: return QStringLiteral("checking");
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: return QStringLiteral("connected");
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: return QStringLiteral("completed");
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: return QStringLiteral("failed");
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: return QStringLiteral("disconnected");
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: return QStringLiteral("closed");
    default: return QStringLiteral("new");
    }
}

// Describes one outgoing RTP stream; any kind but "video" is taken as audio. attachSender uses the
// same caps for the appsrc and for the transceiver's codec preferences, so the SDP announces the
// SSRC and payload type that the packets carry. The rtcp-fb fields offer the feedback a receiver
// may send: NACK for lost packets, PLI and FIR for key frames. The caller owns the returned caps.
GstCaps* sendCaps(const QString& kind, int payload, guint32 ssrc)
{
    if (kind == "video")
        return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                   G_TYPE_STRING, "H264", "clock-rate", G_TYPE_INT, 90000, "payload",
                                   G_TYPE_INT, payload, "packetization-mode", G_TYPE_STRING, "1",
                                   "profile-level-id", G_TYPE_STRING, "42c01f", "level-asymmetry-allowed",
                                   G_TYPE_STRING, "1", "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE,
                                   "rtcp-fb-ccm-fir", G_TYPE_BOOLEAN, TRUE, "rtcp-fb-nack", G_TYPE_BOOLEAN,
                                   TRUE, "ssrc", G_TYPE_UINT, ssrc, nullptr);
    return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name",
                               G_TYPE_STRING, "OPUS", "clock-rate", G_TYPE_INT, 48000, "payload", G_TYPE_INT,
                               payload, "encoding-params", G_TYPE_STRING, "2", "ssrc", G_TYPE_UINT, ssrc, nullptr);
}

// Counterpart of sendCaps for an m-line that only receives. It has no SSRC, since the remote side
// picks that one. The caller owns the returned caps.
GstCaps* receiveCaps(const QString& kind, int payload)
{
    if (kind == "video")
        return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                   G_TYPE_STRING, "H264", "clock-rate", G_TYPE_INT, 90000, "payload",
                                   G_TYPE_INT, payload, "packetization-mode", G_TYPE_STRING, "1",
                                   "profile-level-id", G_TYPE_STRING, "42c01f", "rtcp-fb-nack-pli",
                                   G_TYPE_BOOLEAN, TRUE, nullptr);
    return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name",
                               G_TYPE_STRING, "OPUS", "clock-rate", G_TYPE_INT, 48000, "payload", G_TYPE_INT,
                               payload, "encoding-params", G_TYPE_STRING, "2", nullptr);
}

// Merges the older nested "mandatory" map with the same options given at the top level. The top
// level wins for an equal spelling: mandatory {IceRestart: false} beside a top-level IceRestart of
// true gives true. The two spellings stay separate entries, and flag() chooses between them.
QVariantMap mandatoryOf(const QVariantMap& constraints)
{
    QVariantMap flags = constraints.value("mandatory").toMap();
    for (const char* key : {"OfferToReceiveAudio", "OfferToReceiveVideo", "IceRestart", "offerToReceiveAudio",
                            "offerToReceiveVideo", "iceRestart"})
        if (constraints.contains(key))
            flags[key] = constraints.value(key);
    return flags;
}

// The capitalised spelling wins when both are present. Strings get their own test because QVariant
// would turn nearly any non-empty text into true; here only "true" and "1" count, so "yes" is
// false.
bool flag(const QVariantMap& flags, const char* upper, const char* lower)
{
    const QVariant v = flags.value(upper, flags.value(lower));
    if (v.typeId() == QMetaType::QString)
        return v.toString() == "true" || v.toString() == "1";
    return v.toBool();
}

// Probe on packets arriving from the network, run on a streaming thread. It supplies the time
// stamp from which updateReportedState judges whether the connection is still alive.
GstPadProbeReturn onIncoming(GstPad*, GstPadProbeInfo* info, gpointer user)
{
    auto* ctx = static_cast<WebrtcContext*>(user);
    // Leaving before the time stamp is what makes a blocked network look like silence, so the
    // connection goes on to report "disconnected" and then "failed".
    if (ctx->blocked)
        return GST_PAD_PROBE_DROP;
    ctx->lastIncomingMs = monotonicMs();
    // Until setRemoteDescription has finished, media is kept out while STUN and DTLS pass, so
    // connectivity checks and the handshake can go on. The first byte tells them apart: RTP
    // version 2 sets the top two bits to 10, giving 128 to 191, while a DTLS handshake record
    // starts with 22. A packet dropped here has already counted as a sign of life.
    if (!ctx->acceptMedia && (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)) {
        guint8 first = 0;
        if (gst_buffer_extract(GST_PAD_PROBE_INFO_BUFFER(info), 0, &first, 1) == 1 && first >= 128 && first <= 191)
            return GST_PAD_PROBE_DROP; // RTP/RTCP (RFC 7983)
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onOutgoing(GstPad*, GstPadProbeInfo*, gpointer user)
{
    return static_cast<WebrtcContext*>(user)->blocked ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// Reaches elements that webrtcbin creates inside its nested bins, which is why the pipeline's deep
// signal is used. They are recognised by factory name, since instance names carry a running
// number. The probes get the bare context pointer, so the context has to outlive the pipeline;
// teardown disposes of the pipeline while ctx is still held.
void onDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer user)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory)
        return;
    const gchar* name = GST_OBJECT_NAME(factory);
    const auto types = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);
    if (g_strcmp0(name, "rtpsession") == 0) {
        // Liveness is judged from incoming packets: a receive-only peer sends nothing but RTCP,
        // so it must come more often than RTP's default 5 s.
        g_object_set(element, "rtcp-min-interval", guint64(400 * GST_MSECOND), nullptr);
    } else if (g_strcmp0(name, "nicesrc") == 0) {
        GstPad* pad = gst_element_get_static_pad(element, "src");
        gst_pad_add_probe(pad, types, onIncoming, user, nullptr);
        gst_object_unref(pad);
    } else if (g_strcmp0(name, "nicesink") == 0) {
        GstPad* pad = gst_element_get_static_pad(element, "sink");
        gst_pad_add_probe(pad, types, onOutgoing, user, nullptr);
        gst_object_unref(pad);
    }
}

// Runs on a webrtcbin thread. The text is copied at once because the string belongs to the signal
// emission, and everything that touches the backend waits for the main thread.
void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer user)
{
    auto* ctx = static_cast<WebrtcContext*>(user);
    const QString text = QString::fromUtf8(candidate);
    ctx->post([mline, text](PeerConnectionBackend& pc) {
        RtcIceCandidate c;
        c.candidate = text.startsWith("a=") ? text.mid(2) : text;
        c.sdpMLineIndex = int(mline);
        c.sdpMid = pc.localSummary.media.value(int(mline)).mid;
        if (c.sdpMid.isEmpty())
            c.sdpMid = QString::number(mline);
        emit pc.q->iceCandidate(c);
    });
}

// Reads the state on the emitting thread and posts it as a name, so the main thread handles the
// state that belonged to this notification even if webrtcbin has moved on since.
void onIceStateNotify(GstElement* webrtc, GParamSpec*, gpointer user)
{
    auto* ctx = static_cast<WebrtcContext*>(user);
    GstWebRTCICEConnectionState state;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    const QString name = iceStateName(state);
    ctx->post([name](PeerConnectionBackend& pc) { pc.onIceState(name); });
}

// Pins a receiving transceiver's codecs to what was negotiated, so later offers from the same
// peer are accepted (webrtcbin otherwise compares them against nothing and refuses).
void pinCodecPreferences(GstPad* pad, GstCaps* caps)
{
    GstWebRTCRTPTransceiver* trans = nullptr;
    g_object_get(pad, "transceiver", &trans, nullptr);
    if (!trans)
        return;
    GstCaps* existing = nullptr;
    g_object_get(trans, "codec-preferences", &existing, nullptr);
    // Preferences that are already set stay, among them those attachSender pinned for a sending
    // m-line.
    if (!existing) {
        GstCaps* pinned = gst_caps_copy(caps);
        GstStructure* s = gst_caps_get_structure(pinned, 0);
        // These fields belong to one particular stream. Left in, a later offer with another SSRC
        // or profile would no longer match the pinned caps. The copy above is needed because the
        // pad's caps are shared and must not be edited.
        gst_structure_remove_fields(s, "ssrc", "profile-level-id", "a-framerate", nullptr);
        gst_structure_filter_and_map_in_place(
            s, [](GQuark field, GValue*, gpointer) -> gboolean {
                // Returning false removes the field. The sprop- fields hold one encoder's
                // parameter sets, which change with the encoder.
                return !g_str_has_prefix(g_quark_to_string(field), "sprop-");
            },
            nullptr);
        g_object_set(trans, "codec-preferences", pinned, nullptr);
        gst_caps_unref(pinned);
    } else {
        gst_caps_unref(existing);
    }
    gst_object_unref(trans);
}

// Builds the receiving branch for a new webrtcbin source pad, on the thread that added it. The
// steps are: read the caps, find the m-line, get or create its backend, build the chain, link it,
// and finally tell the main thread. Sink pads requested by attachSender raise the same signal,
// hence the direction check.
void onPadAdded(GstElement* webrtc, GstPad* pad, gpointer user)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    auto* ctx = static_cast<WebrtcContext*>(user);
    // Current caps exist only once a caps event has passed; before that, the pad is asked what it
    // can produce.
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const QString kind = QString::fromUtf8(gst_structure_get_string(s, "media"));
    const QString codec = QString::fromUtf8(gst_structure_get_string(s, "encoding-name")).toUpper();
    int payload = -1;
    gst_structure_get_int(s, "payload", &payload);
    guint ssrc = 0;
    const bool hasSsrc = gst_structure_get_uint(s, "ssrc", &ssrc);
    pinCodecPreferences(pad, caps);
    gst_caps_unref(caps);

    std::shared_ptr<RemoteTrackBackend> backend;
    QString streamId;
    int mline;
    {
        // The main thread writes the remote summary in setRemoteDescription and reads the backends
        // in onRemotePad, so lookup and insertion happen under one lock.
        std::lock_guard lock(ctx->mutex);
        // The SSRC the remote announced names the m-line; the payload type is the fallback
        // (a src pad's name does not follow the m-line).
        mline = hasSsrc ? ctx->remote.mlineOfSsrc(ssrc) : -1;
        if (mline < 0)
            mline = ctx->remote.mlineOfPayload(payload);
        if (mline < 0) {
            qCWarning(lcMedia) << "Received" << kind << "payload" << payload << "matching no m-line";
            return;
        }
        streamId = ctx->remote.media.value(mline).streamId;
        // After a rebuild, the new context starts with the backends of the old one. Finding the
        // same kind here lets the application's track and its frame source carry on behind a new
        // decoding chain. A different kind on the m-line gets a new backend, which onRemotePad
        // turns into a new track.
        backend = ctx->remoteBackends.value(mline);
        if (!backend || backend->kind() != kind) {
            backend = std::make_shared<RemoteTrackBackend>(kind, mline);
            ctx->remoteBackends[mline] = backend;
        }
    }

    GstElement* pipeline = ctx->pipeline;
    std::vector<GstElement*> chain;
    try {
        if (kind == "video") {
            // Video that is not VP8 goes to the H.264 branch, the codec that sendCaps and
            // receiveCaps offer.
            if (codec == "VP8") {
                chain.push_back(makeElement("rtpvp8depay"));
                chain.push_back(makeElement("vp8dec"));
            } else {
                chain.push_back(makeElement("rtph264depay"));
                chain.push_back(makeElement("h264parse"));
                GstElement* dec = makeElement("avdec_h264");
                // Frame threading in libav holds back a frame for each extra thread; a single
                // thread avoids that delay.
                g_object_set(dec, "max-threads", 1, nullptr);
                chain.push_back(dec);
            }
            chain.push_back(makeElement("videoconvert"));
            GstElement* rgba = makeElement("capsfilter");
            GstCaps* c = gst_caps_from_string("video/x-raw,format=RGBA");
            g_object_set(rgba, "caps", c, nullptr);
            gst_caps_unref(c);
            chain.push_back(rgba);
            GstElement* sink = makeElement("appsink");
            // Frames are handed over as soon as they are decoded, and only the newest is kept: a
            // slow reader skips frames instead of falling further behind.
            g_object_set(sink, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
            backend->frames()->attachAppSink(sink);
            chain.push_back(sink);
        } else {
            chain.push_back(makeElement("rtpopusdepay"));
            chain.push_back(makeElement("opusdec"));
            chain.push_back(makeElement("audioconvert"));
            chain.push_back(makeElement("audioresample"));
            const QByteArray levelName = QByteArray("level-m") + QByteArray::number(mline);
            GstElement* meter = makeElement("level", levelName.constData());
            // RemoteTrackBackend treats a level older than 750 ms as silence, which is three of
            // these intervals; a longer interval here needs a longer limit there. The meter sits
            // ahead of the volume element, so it also measures a muted track.
            g_object_set(meter, "interval", guint64(250 * GST_MSECOND), "post-messages", TRUE, nullptr);
            chain.push_back(meter);
            GstElement* volume = makeElement("volume");
            // Attaching applies the track's enabled state to the new element, so a track disabled
            // before a rebuild stays mute after it.
            backend->attachVolume(volume);
            chain.push_back(volume);
            GstElement* sink = nullptr;
            if (ctx->playRemoteAudio)
                sink = gst_element_factory_make("autoaudiosink", nullptr);
            // Without an audio output the chain still needs an end, so that the meter keeps
            // running. With async off, this sink does not make the pipeline's state change wait
            // for a first buffer.
            if (!sink) {
                sink = makeElement("fakesink");
                g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
            }
            chain.push_back(sink);
        }
    } catch (const std::exception& e) {
        qCWarning(lcMedia) << "Cannot decode received" << kind << ":" << e.what();
        // Nothing has been added to the pipeline yet, so no bin owns these elements and they are
        // released here.
        for (GstElement* e : chain)
            gst_object_unref(e);
        return;
    }
    // All elements go in first, because linking requires them to share a parent.
    for (GstElement* e : chain)
        gst_bin_add(GST_BIN(pipeline), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        gst_element_link(chain[i], chain[i + 1]);
    // The pipeline is already running and new elements start out stopped. They must be active
    // before the webrtcbin pad is linked below, or the first packets would meet inactive pads.
    for (GstElement* e : chain)
        gst_element_sync_state_with_parent(e);
    GstPad* sinkPad = gst_element_get_static_pad(chain.front(), "sink");
    if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK)
        qCWarning(lcMedia) << "Could not link received" << kind;
    gst_object_unref(sinkPad);
    Q_UNUSED(webrtc);
    // Posted last, so the application hears of the track once its chain is in place.
    ctx->post([mline, kind, streamId](PeerConnectionBackend& pc) { pc.onRemotePad(mline, kind, streamId); });
}

struct PromiseData {
    MainThreadResult<GstStructure*>::Completer* completer;
};

// Emits a webrtcbin action that answers through a GstPromise and waits for the reply.
MainThreadResult<GstStructure*> callWithPromise(std::function<void(GstPromise*)> invoke)
{
    // The promise owns the completer through its destroy notification, so the completer lasts as
    // long as the callback can still run. The caller owns the structure it is given and must free
    // it.
    MainThreadResult<GstStructure*> result;
    auto* completer = result.newCompleter();
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer user) {
            auto* c = static_cast<MainThreadResult<GstStructure*>::Completer*>(user);
            // This callback runs when the promise changes state, so the wait returns at once and
            // only tells an answer from an interruption or expiry.
            if (gst_promise_wait(p) != GST_PROMISE_RESULT_REPLIED) {
                c->fail("webrtcbin did not answer");
                return;
            }
            const GstStructure* reply = gst_promise_get_reply(p);
            GError* error = nullptr;
            // webrtcbin reports a refused action as an ordinary reply with an "error" field. It is
            // turned into a failure here, so callers see an exception at their co_await.
            if (reply && gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr) && error) {
                const std::string message = error->message;
                g_error_free(error);
                c->fail(message);
                return;
            }
            // The reply belongs to the promise and goes away with it, hence the copy. Actions that
            // answer with nothing give an empty structure, so callers can free the result without
            // a null check.
            c->resolve(reply ? gst_structure_copy(reply) : gst_structure_new_empty("empty"));
        },
        completer, [](gpointer user) { delete static_cast<MainThreadResult<GstStructure*>::Completer*>(user); });
    invoke(promise);
    gst_promise_unref(promise);
    return result;
}

// Parses the SDP and labels it with its type. Malformed text or a type other than these three,
// such as "rollback", throws. On success the returned description owns the parsed message, and the
// caller frees the description.
GstWebRTCSessionDescription* toGst(const RtcSessionDescription& d)
{
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(d.sdp.toUtf8().constData(), &sdp) != GST_SDP_OK || !sdp)
        throw std::runtime_error("Malformed SDP");
    GstWebRTCSDPType type;
    if (d.type == "offer")
        type = GST_WEBRTC_SDP_TYPE_OFFER;
    else if (d.type == "answer")
        type = GST_WEBRTC_SDP_TYPE_ANSWER;
    else if (d.type == "pranswer")
        type = GST_WEBRTC_SDP_TYPE_PRANSWER;
    else {
        // The message has no owner yet on this path and has to be freed before the throw.
        gst_sdp_message_free(sdp);
        throw std::runtime_error("Unsupported description type: " + d.type.toStdString());
    }
    return gst_webrtc_session_description_new(type, sdp);
}

// Takes over the reply and frees it on every path. The description read from it is a copy of its
// own, so it can still be used after the reply is gone.
RtcSessionDescription fromReply(GstStructure* reply, const char* field, const QString& type)
{
    GstWebRTCSessionDescription* desc = nullptr;
    gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
    gst_structure_free(reply);
    if (!desc)
        throw std::runtime_error("webrtcbin gave no " + type.toStdString());
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    RtcSessionDescription out{QString::fromUtf8(text), type};
    g_free(text);
    gst_webrtc_session_description_free(desc);
    return out;
}

} // namespace

// Queues work for the main thread without keeping the context alive. The three checks run when the
// work is due: after a teardown, events still queued from the old pipeline are dropped, so a late
// ICE state cannot be mistaken for one of the rebuilt connection.
void WebrtcContext::post(std::function<void(PeerConnectionBackend&)> fn)
{
    std::weak_ptr<WebrtcContext> weak = weak_from_this();
    postToMainThread([weak, fn = std::move(fn)] {
        auto self = weak.lock();
        if (self && self->alive && self->backend)
            fn(*self->backend);
    });
}

// Throws for any SDP semantics but unified-plan, then builds the pipeline, so a constructed
// backend has a running webrtcbin.
PeerConnectionBackend::PeerConnectionBackend(RtcPeerConnection* owner, MediaEngine* mediaEngine,
                                             const QVariantMap& configuration)
    : q(owner), engine(mediaEngine->shared()), ice(IceServerConfig::fromConfiguration(configuration))
{
    const QString semantics = configuration.value("sdpSemantics", "unified-plan").toString();
    if (semantics != "unified-plan")
        throw std::runtime_error("Only unified-plan SDP is supported");
    if (!ice.stunServer.isEmpty())
        qCInfo(lcMedia).noquote() << "ICE: STUN" << ice.stunServer << "(webrtcbin takes one STUN server)";
    for (const QString& skipped : ice.skipped)
        qCInfo(lcMedia).noquote() << "ICE: skipped" << skipped;
    // A silence threshold is noticed at most about 250 ms late. The timer starts only when ICE
    // first comes up, in onIceState.
    liveness.setInterval(250);
    QObject::connect(&liveness, &QTimer::timeout, q, [this] { updateReportedState(); });
    build();
}

PeerConnectionBackend::~PeerConnectionBackend()
{
    teardown();
}

// Creates a fresh context, pipeline and webrtcbin. It runs at construction and again for an ICE
// restart, so the test block, the remote summary and the remote backends are copied from the
// members that outlive a pipeline. Senders and receive-only m-lines are not restored here; the
// restart code attaches them at the right moment.
void PeerConnectionBackend::build()
{
    ctx = std::make_shared<WebrtcContext>();
    ctx->backend = this;
    ctx->blocked = blocked;
    ctx->remote = remoteSummary;
    ctx->remoteBackends = remoteBackends;
    ctx->acceptMedia = false;
    ctx->playRemoteAudio = engine->options.playRemoteAudio;
    pipeline = gst_pipeline_new("peer-connection");
    ctx->pipeline = pipeline;
    webrtc = makeElement("webrtcbin");
    gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
    // The option is a signed int: without the lower bound, a negative value would become an
    // enormous unsigned latency.
    g_object_set(webrtc, "latency", guint(qMax(0, engine->options.jitterBufferLatencyMs)), nullptr);
    if (!ice.stunServer.isEmpty())
        g_object_set(webrtc, "stun-server", ice.stunServer.toUtf8().constData(), nullptr);
    if (ice.relayOnly)
        gst_util_set_object_arg(G_OBJECT(webrtc), "ice-transport-policy", "relay");
    for (const QString& turn : ice.turnServers) {
        gboolean ok = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", turn.toUtf8().constData(), &ok);
        // The entry is left out of the message because webrtcbin's TURN URLs contain the user name
        // and password.
        if (!ok)
            qCWarning(lcMedia) << "ICE: webrtcbin refused a TURN server entry";
    }
    GObject* iceAgent = nullptr;
    g_object_get(webrtc, "ice-agent", &iceAgent, nullptr);
    if (iceAgent) {
        GObject* nice = nullptr;
        // Setting or reading a property that an object lacks makes GLib complain, and the ICE
        // object need not expose its agent, so the class is asked first.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(iceAgent), "agent"))
            g_object_get(iceAgent, "agent", &nice, nullptr);
        if (nice) {
            // UPnP would multicast SSDP discovery on the LAN; keepalive checks keep consent alive.
            g_object_set(nice, "upnp", FALSE, "keepalive-conncheck", TRUE, "ice-tcp", FALSE, nullptr);
            g_object_unref(nice);
        }
        // Once addresses are given, libnice gathers on those alone; with an empty list it uses the
        // interfaces it finds by itself.
        for (const QString& address : engine->options.iceLocalAddresses) {
            gboolean ok = FALSE;
            g_signal_emit_by_name(iceAgent, "add-local-ip-address", address.toUtf8().constData(), &ok);
        }
        g_object_unref(iceAgent);
    }
    gst_bin_add(GST_BIN(pipeline), webrtc);
    // The handlers receive the bare context pointer. teardown disconnects them by that pointer, so
    // it must run before ctx is replaced.
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(onDeepElementAdded), ctx.get());
    g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), ctx.get());
    g_signal_connect(webrtc, "notify::ice-connection-state", G_CALLBACK(onIceStateNotify), ctx.get());
    g_signal_connect(webrtc, "pad-added", G_CALLBACK(onPadAdded), ctx.get());
    // on-negotiation-needed is not connected on purpose: webrtcbin fires it spuriously, and
    // offers are made only when the application asks.

    std::weak_ptr<WebrtcContext> weak = ctx;
    // Turns level messages into the audio level of the matching remote track. The context is held
    // weakly, since this watcher is not among the handlers that teardown disconnects by context
    // pointer.
    watchBus(pipeline, QStringLiteral("Peer connection"), [weak](GstMessage* message) {
        const QString name = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
        if (!name.startsWith("level-m"))
            return;
        const double peak = linearPeakFromLevelMessage(message);
        auto c = weak.lock();
        if (!c || peak < 0)
            return;
        std::lock_guard lock(c->mutex);
        if (auto backend = c->remoteBackends.value(name.mid(7).toInt()))
            backend->setLevel(peak);
    });
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw std::runtime_error("Could not start webrtcbin");
    // Needed after a rebuild: if the old "connected" stayed, onIceState would see no rise when the
    // new connection comes up, and would neither reset the silence clock nor ask for key frames.
    // The reported state is left alone.
    gstState = QStringLiteral("new");
}

// Takes the pipeline down but keeps what a rebuild needs: senders, remote backends and m-line
// numbers. The order counts. Posted work is disabled first, then signals are disconnected, then
// forwarders and volume elements are let go, and only then is the pipeline disposed of, so nothing
// calls in or feeds it meanwhile.
void PeerConnectionBackend::teardown()
{
    if (!pipeline)
        return;
    ctx->alive = false;
    g_signal_handlers_disconnect_by_data(webrtc, ctx.get());
    g_signal_handlers_disconnect_by_data(pipeline, ctx.get());
    for (const auto& sender : senders)
        sender->state()->forwarder.reset();
    for (const auto& backend : remoteBackends)
        backend->attachVolume(nullptr);
    disposePipeline(pipeline);
    webrtc = nullptr;
    ctx->backend = nullptr;
}

// Gives the first index past every m-line known from the descriptions, the senders and the
// receive-only list. The last two count because they may not have been negotiated yet: with 2
// described m-lines, a sender on 2 and a receive-only line on 4, the result is 5.
int PeerConnectionBackend::nextMLine() const
{
    int next = qMax(localSummary.media.size(), remoteSummary.media.size());
    for (const auto& s : senders)
        next = qMax(next, s->state()->mline + 1);
    if (!receiveOnly.isEmpty())
        next = qMax(next, receiveOnly.lastKey() + 1);
    return next;
}

// Connects a sender to the current webrtcbin: appsrc, then the pad for its m-line, then an
// RtpForwarder that feeds the appsrc. addTrack calls it once, and an ICE restart calls it again
// with the same state, so the stream keeps its SSRC, payload type and m-line. Throws if webrtcbin
// refuses the pad or the link.
void PeerConnectionBackend::attachSender(const std::shared_ptr<SenderState>& sender)
{
    GstElement* appsrc = makeElement("appsrc");
    GstCaps* caps = sendCaps(sender->kind, sender->payloadType, sender->ssrc);
    // Buffers are stamped with the pipeline's time as they come in. The queue holds up to 2 MiB;
    // when full, it drops its oldest data instead of blocking the sender, since late media is of
    // little use.
    g_object_set(appsrc, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
                 "min-latency", gint64(0), "max-bytes", guint64(2 * 1024 * 1024), nullptr);
    gst_util_set_object_arg(G_OBJECT(appsrc), "leaky-type", "downstream");
    gst_caps_unref(caps);
    gst_bin_add(GST_BIN(pipeline), appsrc);
    // The number in the pad name ties the pad to its m-line.
    const QByteArray padName = "sink_" + QByteArray::number(sender->mline);
    GstPadTemplate* templ = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(webrtc), "sink_%u");
    GstPad* sinkPad = gst_element_request_pad(webrtc, templ, padName.constData(), nullptr);
    if (!sinkPad)
        throw std::runtime_error("webrtcbin refused a send pad");
    // Pin the codec on the transceiver: webrtcbin otherwise reads it from the caps of the first
    // packet, and an offer or answer made before that packet (a loaded machine) leaves the
    // m-line inactive.
    GstWebRTCRTPTransceiver* trans = nullptr;
    g_object_get(sinkPad, "transceiver", &trans, nullptr);
    if (trans) {
        GstCaps* pinned = sendCaps(sender->kind, sender->payloadType, sender->ssrc);
        g_object_set(trans, "codec-preferences", pinned, nullptr);
        gst_caps_unref(pinned);
        gst_object_unref(trans);
    }
    // The pad property "msid" is missing from some webrtcbin versions, hence the check. It puts
    // the stream's id in the SDP, by which the remote side groups tracks.
    if (sender->stream && g_object_class_find_property(G_OBJECT_GET_CLASS(sinkPad), "msid"))
        g_object_set(sinkPad, "msid", sender->stream->id().toUtf8().constData(), nullptr);
    GstPad* srcPad = gst_element_get_static_pad(appsrc, "src");
    const GstPadLinkReturn linked = gst_pad_link(srcPad, sinkPad);
    auto forwarder = std::make_shared<RtpForwarder>(appsrc, sender->ssrc, sender->payloadType, sender->kind == "video");
    // Key frame requests (PLI/FIR) come upstream as force-key-unit events: pass them to the encoder.
    gst_pad_add_probe(
        srcPad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer user) -> GstPadProbeReturn {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            // The forwarder is held weakly: once teardown has reset the sender's forwarder, a late
            // request finds nothing and is ignored.
            if (gst_video_event_is_force_key_unit(event))
                if (auto f = static_cast<std::weak_ptr<RtpForwarder>*>(user)->lock())
                    f->requestKeyFrame();
            return GST_PAD_PROBE_OK;
        },
        new std::weak_ptr<RtpForwarder>(forwarder),
        [](gpointer user) { delete static_cast<std::weak_ptr<RtpForwarder>*>(user); });
    gst_object_unref(srcPad);
    gst_object_unref(sinkPad);
    gst_element_sync_state_with_parent(appsrc);
    // Checked after the pad references are released, so the throw leaks none of them.
    if (linked != GST_PAD_LINK_OK)
        throw std::runtime_error("Could not link a track into webrtcbin");
    // The forwarder is published only after the link has succeeded. The sender's parameters are
    // applied each time, since a rebuild starts with a new forwarder.
    sender->forwarder = forwarder;
    sender->applyParameters();
}

// Adds an m-line on which this side only receives. The add-transceiver action takes no position,
// so callers must add lines in m-line order. The entry in receiveOnly lets nextMLine count the
// line and an ICE restart create it again.
void PeerConnectionBackend::addReceiveOnly(int mline, const QString& kind)
{
    GstCaps* caps = receiveCaps(kind, kind == "audio" ? kTalkBackPayload : kReceiveVideoPayload);
    GstWebRTCRTPTransceiver* trans = nullptr;
    g_signal_emit_by_name(webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &trans);
    gst_caps_unref(caps);
    if (trans)
        gst_object_unref(trans);
    receiveOnly[mline] = kind;
}

// Handles webrtcbin's ICE state on the main thread. The work for a new connection is done on the
// step from down to up; going from "connected" to "completed" is not such a step.
void PeerConnectionBackend::onIceState(const QString& state)
{
    const bool wasUp = gstState == "connected" || gstState == "completed";
    gstState = state;
    const bool up = state == "connected" || state == "completed";
    if (up && !wasUp) {
        // Silence is counted from this moment. With an old or zero time stamp, updateReportedState
        // below could report "failed" for a connection that has just come up.
        ctx->lastIncomingMs = monotonicMs();
        liveness.start();
        requestKeyFrames();
        // DTLS completes shortly after ICE: ask again once SRTP can carry the key frame.
        for (int delay : {300, 1000})
            QTimer::singleShot(delay, q, [this] { requestKeyFrames(); });
    }
    updateReportedState();
}

// Works out the state the application sees. While webrtcbin says the connection is up, the time
// since the last packet decides: with limits of, say, 2000 and 5000 ms, 3000 ms of silence reads
// as "disconnected" and 6000 ms as "failed". The longer limit has to be tested first. New packets
// bring the state back to webrtcbin's own.
void PeerConnectionBackend::updateReportedState()
{
    QString next = gstState;
    if (closed) {
        next = QStringLiteral("closed");
    } else if (gstState == "connected" || gstState == "completed") {
        const qint64 silent = monotonicMs() - ctx->lastIncomingMs.load();
        if (silent > engine->options.failedAfterMs)
            next = QStringLiteral("failed");
        else if (silent > engine->options.disconnectedAfterMs)
            next = QStringLiteral("disconnected");
    }
    if (next == reported)
        return;
    // Stored before the signal, so a handler that asks iceConnectionState() gets the new value.
    // Closing changes the state without a signal.
    reported = next;
    if (!closed)
        emit q->iceConnectionStateChanged(next);
}

// Asks our own encoders for key frames, so the remote side can start decoding. Senders without a
// forwarder, as after a teardown, are skipped.
void PeerConnectionBackend::requestKeyFrames()
{
    for (const auto& s : senders)
        if (auto f = s->state()->forwarder)
            f->requestKeyFrame();
}

// The main thread's half of onPadAdded: it turns a backend into a track the application can use
// and announces it.
void PeerConnectionBackend::onRemotePad(int mline, const QString& kind, const QString& streamId)
{
    std::shared_ptr<RemoteTrackBackend> backend;
    {
        std::lock_guard lock(ctx->mutex);
        backend = ctx->remoteBackends.value(mline);
    }
    if (!backend)
        return;
    // Kept outside the context as well, because build() fills the next context from this map.
    remoteBackends[mline] = backend;
    auto existing = remoteTracks.value(mline);
    if (existing && existing->backend() == backend)
        return; // the same track after a rebuild: nothing new for the application
    // Tracks announced with the same stream id end up in one MediaStream, which lets audio and
    // video of one source be played together. Tracks without an id share the stream "default".
    const QString sid = streamId.isEmpty() ? QStringLiteral("default") : streamId;
    auto stream = remoteStreams.value(sid);
    if (!stream) {
        stream = std::make_shared<MediaStream>(sid);
        remoteStreams[sid] = stream;
    }
    const QString trackId = remoteSummary.media.value(mline).trackId;
    auto track = std::make_shared<MediaStreamTrack>(trackId.isEmpty() ? randomId() : trackId, backend);
    Q_UNUSED(kind);
    remoteTracks[mline] = track;
    stream->addTrack(track);
    emit q->track(track, {stream});
}

// Completes webrtcbin's reports from what this side knows, in three passes: our senders, the
// streams we receive, and the remote side's view of what we send. The list is a copy, so the
// caller's stays as it was.
QList<RtcStatsReport> PeerConnectionBackend::decorateStats(QList<RtcStatsReport> reports) const
{
    // webrtcbin has no media-source reports: add them from our own level meters.
    for (const auto& s : senders) {
        const auto state = s->state();
        if (!state->track)
            continue;
        RtcStatsReport r;
        r.id = QStringLiteral("media-source-") + state->track->id();
        r.type = QStringLiteral("media-source");
        r.values = {{"id", r.id}, {"type", r.type}, {"kind", state->kind}, {"trackIdentifier", state->track->id()}};
        if (state->kind == "audio") {
            r.values["audioLevel"] = state->track->audioLevel();
        } else {
            const QVariantMap settings = state->track->getSettings();
            r.values["width"] = settings.value("width");
            r.values["height"] = settings.value("height");
            r.values["framesPerSecond"] = settings.value("frameRate");
        }
        reports << r;
        for (RtcStatsReport& out : reports)
            if (out.type == "outbound-rtp" && out.values.value("ssrc").toULongLong() == state->ssrc) {
                // Links the RTP report to the media-source report just added. The SSRC is the key,
                // as each sender has its own.
                out.values["mediaSourceId"] = r.id;
                out.values["kind"] = state->kind;
                out.values["mediaType"] = state->kind;
                out.values["mid"] = localSummary.media.value(state->mline).mid;
                if (auto f = state->forwarder; f && state->kind == "video")
                    if (auto enc = f->source()) {
                        out.values["frameWidth"] = enc->outputSize().width();
                        out.values["frameHeight"] = enc->outputSize().height();
                        out.values["framesPerSecond"] = enc->outputFps();
                        // The encoder counts in kilobits and the report in bits per second: 1500
                        // becomes 1,500,000.
                        out.values["targetBitrate"] = enc->bitrateKbps() * 1000;
                    }
            }
    }
    // Received streams: the kind from the m-line that announced the SSRC (webrtcbin's own kind
    // is wrong under BUNDLE), and the level after decoding for audio.
    for (RtcStatsReport& out : reports) {
        if (out.type != "inbound-rtp" && out.type != "remote-outbound-rtp")
            continue;
        // An SSRC that the remote description did not announce gives a negative index, and its
        // report stays as webrtcbin wrote it.
        const int mline = remoteSummary.mlineOfSsrc(quint32(out.values.value("ssrc").toULongLong()));
        if (mline < 0)
            continue;
        const QString kind = remoteSummary.media.value(mline).kind;
        out.values["kind"] = kind;
        out.values["mediaType"] = kind;
        out.values["mid"] = remoteSummary.media.value(mline).mid;
        if (out.type == "inbound-rtp" && kind == "audio")
            if (auto backend = remoteBackends.value(mline))
                out.values["audioLevel"] = backend->audioLevel();
    }
    for (RtcStatsReport& out : reports) {
        if (out.type != "remote-inbound-rtp")
            continue;
        // These reports describe our own streams as the remote side receives them, so their SSRCs
        // are looked up among the senders and not in the remote summary.
        for (const auto& s : senders)
            if (out.values.value("ssrc").toULongLong() == s->state()->ssrc) {
                out.values["kind"] = s->state()->kind;
                out.values["mediaType"] = s->state()->kind;
            }
    }
    return reports;
}

RtcPeerConnection::RtcPeerConnection(MediaEngine* engine, const QVariantMap& configuration)
    : d(std::make_unique<PeerConnectionBackend>(this, engine, configuration))
{
}

// The backend is shut down while this object is still whole, since its callbacks use it through q.
// With closed set, updateReportedState emits nothing more.
RtcPeerConnection::~RtcPeerConnection()
{
    d->closed = true;
    d->liveness.stop();
    d->teardown();
}

// Creates the sender for a local track and chooses its m-line and payload type. An m-line the
// remote offered is reused only while an offer waits for its answer; otherwise the track gets a
// new line at the end, which takes effect with the next offer.
std::shared_ptr<RtcRtpSender> RtcPeerConnection::addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                          std::shared_ptr<MediaStream> stream)
{
    if (d->closed)
        throw std::runtime_error("addTrack: connection is closed");
    if (!track || track->isRemote())
        throw std::runtime_error("addTrack: needs a local track");
    for (const auto& s : d->senders)
        if (s->track() == track)
            throw std::runtime_error("addTrack: track already added");
    auto state = std::make_shared<SenderState>();
    state->track = track;
    state->stream = stream;
    state->kind = track->kind();
    // Setting the lowest bit keeps the random SSRC from being zero.
    state->ssrc = QRandomGenerator::global()->generate() | 1;
    state->payloadType = state->kind == "video" ? kVideoPayload : kAudioPayload;
    state->parameters.encodings << RtcRtpEncodingParameters{};
    // Answering: use an m-line the remote offered for receiving this kind (talk-back), with
    // the payload type it offered. Once answered, an m-line's direction is fixed in webrtcbin
    // 1.22, so a track added later gets an m-line of its own (and needs an offer).
    state->mline = -1;
    if (d->answerPending) {
        for (int i = 0; i < d->remoteSummary.media.size(); ++i) {
            const auto& m = d->remoteSummary.media[i];
            bool taken = false;
            for (const auto& s : d->senders)
                taken |= s->state()->mline == i;
            // Directions are written from the remote side's view, so "recvonly" marks a line on
            // which it wants to receive from us.
            if (taken || m.kind != state->kind || (m.direction != "recvonly" && m.direction != "sendrecv"))
                continue;
            const int pt = m.payloadFor(state->kind == "video" ? "H264" : "OPUS");
            if (pt < 0)
                continue;
            if (m.direction == "recvonly" || state->mline < 0) {
                state->mline = i;
                state->payloadType = pt;
                if (m.direction == "recvonly")
                    break;
            }
        }
    }
    if (state->mline < 0) {
        state->mline = d->nextMLine();
        // Payload types stay unique across the bundle, so a receiver can tell the m-lines apart.
        if (d->local || d->remote) {
            QList<int> used;
            for (const auto& m : d->localSummary.media + d->remoteSummary.media)
                used += m.payloads;
            // Counts up from the default until a number is free: with 96 and 97 in use, a new
            // video track gets 98.
            while (used.contains(state->payloadType))
                ++state->payloadType;
        }
    }
    // Attached before it joins the list, so a throw leaves the senders unchanged.
    d->attachSender(state);
    auto sender = std::make_shared<RtcRtpSender>(state);
    d->senders << sender;
    return sender;
}

QList<std::shared_ptr<RtcRtpSender>> RtcPeerConnection::getSenders() const
{
    return d->senders;
}

QCoro::Task<RtcSessionDescription> RtcPeerConnection::createOffer(QVariantMap constraints)
{
    // Not a coroutine: the argument reaches the coroutine as an lvalue copy. g++ 12 destroys a
    // prvalue argument of a coroutine twice (a temporary map or description at the call site).
    QVariantMap held = std::move(constraints);
    return createOfferImpl(held);
}

// Makes an offer from the current senders and receive-only lines. For an ICE restart it first
// rebuilds the pipeline; for a first offer it adds the receiving lines the constraints ask for.
// The result is only returned: it becomes the local description through setLocalDescription. A
// restart asked for without a remote description gives an ordinary offer.
QCoro::Task<RtcSessionDescription> RtcPeerConnection::createOfferImpl(QVariantMap constraints)
{
    if (d->closed)
        throw std::runtime_error("createOffer: connection is closed");
    const QVariantMap flags = mandatoryOf(constraints);
    if (flag(flags, "IceRestart", "iceRestart") && d->remote) {
        // webrtcbin 1.22 cannot restart ICE: a fresh webrtcbin brings new credentials.
        qCInfo(lcMedia) << "ICE restart: rebuilding the offering side";
        d->teardown();
        d->build();
        const int lines = d->nextMLine();
        // Lines are attached in ascending order, so each sender and receive-only line returns to
        // its old index in the new webrtcbin.
        for (int i = 0; i < lines; ++i) {
            for (const auto& s : d->senders)
                if (s->state()->mline == i)
                    d->attachSender(s->state());
            if (d->receiveOnly.contains(i))
                d->addReceiveOnly(i, d->receiveOnly.value(i));
        }
        // The new webrtcbin has no descriptions, and its next offer counts as a first one. Lines
        // restored above are already in receiveOnly, so the block below does not add them twice.
        d->remote.reset();
        d->local.reset();
    }
    if (!d->local && !d->remote) {
        // The two kinds are judged differently. Audio asks only whether a receiving line exists,
        // so a connection that sends sound still gets a separate line for talk-back. For video, a
        // sending line is enough to add no other.
        bool audioReceive = false, video = false;
        for (const auto& kind : d->receiveOnly)
            audioReceive |= kind == "audio";
        for (const auto& s : d->senders)
            video |= s->state()->kind == "video";
        for (const auto& kind : d->receiveOnly)
            video |= kind == "video";
        if (flag(flags, "OfferToReceiveAudio", "offerToReceiveAudio") && !audioReceive)
            d->addReceiveOnly(d->nextMLine(), QStringLiteral("audio"));
        if (flag(flags, "OfferToReceiveVideo", "offerToReceiveVideo") && !video)
            d->addReceiveOnly(d->nextMLine(), QStringLiteral("video"));
    }
    QPointer<RtcPeerConnection> guard = this;
    // The extra reference keeps the element valid while this coroutine is suspended, when a
    // close() may dispose of the pipeline.
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(d->webrtc));
    auto pending = callWithPromise([webrtc](GstPromise* p) { g_signal_emit_by_name(webrtc, "create-offer", nullptr, p); });
    GstStructure* reply = co_await pending;
    gst_object_unref(webrtc);
    co_return fromReply(reply, "offer", QStringLiteral("offer"));
}

// Answers the remote offer. setRemoteDescription must have completed with an offer before, and
// talk-back tracks should be added between the two calls, since addTrack fits them into offered
// lines only until the answer is set.
QCoro::Task<RtcSessionDescription> RtcPeerConnection::createAnswer(QVariantMap constraints)
{
    Q_UNUSED(constraints); // webrtcbin answers what was offered
    if (d->closed)
        throw std::runtime_error("createAnswer: connection is closed");
    if (!d->remote || d->remote->type != "offer")
        throw std::runtime_error("createAnswer: no remote offer");
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(d->webrtc));
    auto pending = callWithPromise([webrtc](GstPromise* p) { g_signal_emit_by_name(webrtc, "create-answer", nullptr, p); });
    GstStructure* reply = co_await pending;
    gst_object_unref(webrtc);
    co_return fromReply(reply, "answer", QStringLiteral("answer"));
}

QCoro::Task<void> RtcPeerConnection::setLocalDescription(RtcSessionDescription description)
{
    // Not a coroutine: the argument reaches the coroutine as an lvalue copy. g++ 12 destroys a
    // prvalue argument of a coroutine twice (a temporary map or description at the call site).
    RtcSessionDescription held = std::move(description);
    return setLocalDescriptionImpl(held);
}

// Hands the description to webrtcbin and records it only after it was accepted, so a refusal
// leaves the previous local description in place. The converted description and the element
// reference are released on both paths.
QCoro::Task<void> RtcPeerConnection::setLocalDescriptionImpl(RtcSessionDescription description)
{
    if (d->closed)
        throw std::runtime_error("setLocalDescription: connection is closed");
    GstWebRTCSessionDescription* desc = toGst(description);
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(d->webrtc));
    QPointer<RtcPeerConnection> guard = this;
    try {
        auto pending = callWithPromise([webrtc, desc](GstPromise* p) {
            g_signal_emit_by_name(webrtc, "set-local-description", desc, p);
        });
        GstStructure* reply = co_await pending;
        gst_structure_free(reply);
    } catch (...) {
        gst_webrtc_session_description_free(desc);
        gst_object_unref(webrtc);
        throw;
    }
    gst_webrtc_session_description_free(desc);
    gst_object_unref(webrtc);
    // The connection may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!guard)
        co_return;
    d->local = description;
    d->localSummary = SdpSummary::parse(description.sdp);
    // From here on addTrack stops fitting tracks into the offered lines, because the answer has
    // fixed their directions.
    if (description.type == "answer")
        d->answerPending = false;
}

QCoro::Task<void> RtcPeerConnection::setRemoteDescription(RtcSessionDescription description)
{
    // Not a coroutine: the argument reaches the coroutine as an lvalue copy. g++ 12 destroys a
    // prvalue argument of a coroutine twice (a temporary map or description at the call site).
    RtcSessionDescription held = std::move(description);
    return setRemoteDescriptionImpl(held);
}

// Applies an offer or answer from the remote side. An SDP that has no m-lines is refused before
// anything changes. Senders that exist when a restart arrives are attached to the new webrtcbin at
// the end.
QCoro::Task<void> RtcPeerConnection::setRemoteDescriptionImpl(RtcSessionDescription description)
{
    if (d->closed)
        throw std::runtime_error("setRemoteDescription: connection is closed");
    const SdpSummary summary = SdpSummary::parse(description.sdp);
    if (summary.media.isEmpty())
        throw std::runtime_error("setRemoteDescription: SDP has no media");
    // A new ICE user fragment in a repeated offer marks a restart. An offer with the known
    // fragment is a plain renegotiation and keeps the running pipeline.
    const bool restart = description.type == "offer" && d->remote && !summary.iceUfrag.isEmpty()
                         && summary.iceUfrag != d->remoteSummary.iceUfrag;
    if (restart) {
        // The offerer rebuilt its side (ICE restart): only a fresh webrtcbin here can follow.
        qCInfo(lcMedia) << "ICE restart: rebuilding the answering side";
        d->teardown();
        d->build();
        d->local.reset();
        d->localSummary = {};
    }
    {
        // Set before webrtcbin sees the description, because onPadAdded and the jitter buffer
        // handler look up SSRCs in it on other threads and may run before this coroutine resumes.
        std::lock_guard lock(d->ctx->mutex);
        d->ctx->remote = summary;
    }
    GstWebRTCSessionDescription* desc = toGst(description);
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(d->webrtc));
    QPointer<RtcPeerConnection> guard = this;
    try {
        auto pending = callWithPromise([webrtc, desc](GstPromise* p) {
            g_signal_emit_by_name(webrtc, "set-remote-description", desc, p);
        });
        GstStructure* reply = co_await pending;
        gst_structure_free(reply);
    } catch (...) {
        gst_webrtc_session_description_free(desc);
        gst_object_unref(webrtc);
        // webrtcbin refused the description, so the context goes back to the summary that still
        // applies.
        if (guard) {
            std::lock_guard lock(d->ctx->mutex);
            d->ctx->remote = d->remoteSummary;
        }
        throw;
    }
    gst_webrtc_session_description_free(desc);
    gst_object_unref(webrtc);
    if (!guard)
        co_return;
    d->remote = description;
    d->remoteSummary = summary;
    d->answerPending = description.type == "offer";
    // Opens onIncoming to RTP and RTCP, now that the streams can be matched to m-lines.
    d->ctx->acceptMedia = true;
    // After a restart the senders wait until the offer is in place, so their pads join the m-lines
    // it describes.
    if (restart)
        for (const auto& s : d->senders)
            d->attachSender(s->state());
}

std::optional<RtcSessionDescription> RtcPeerConnection::localDescription() const
{
    return d->local;
}

std::optional<RtcSessionDescription> RtcPeerConnection::remoteDescription() const
{
    return d->remote;
}

QCoro::Task<void> RtcPeerConnection::addIceCandidate(RtcIceCandidate candidate)
{
    // Not a coroutine: the argument reaches the coroutine as an lvalue copy. g++ 12 destroys a
    // prvalue argument of a coroutine twice (a temporary map or description at the call site).
    RtcIceCandidate held = std::move(candidate);
    return addIceCandidateImpl(held);
}

// Passes a remote candidate on to webrtcbin. It takes the text with or without the "a=" prefix. An
// empty candidate is accepted even before there is a remote description, while a real one throws
// then.
QCoro::Task<void> RtcPeerConnection::addIceCandidateImpl(RtcIceCandidate candidate)
{
    if (d->closed)
        throw std::runtime_error("addIceCandidate: connection is closed");
    QString text = candidate.candidate.trimmed();
    if (text.startsWith("a="))
        text = text.mid(2);
    if (text.isEmpty())
        co_return; // end of candidates
    if (!d->remote)
        throw std::runtime_error("addIceCandidate: no remote description");
    // The index is preferred and the mid is searched only without one. The range check matters
    // because the index is cast to unsigned below: with 2 m-lines, 0 and 1 pass, while 2 and an
    // unknown mid (-1) throw.
    int mline = candidate.sdpMLineIndex.value_or(-1);
    if (mline < 0)
        for (int i = 0; i < d->remoteSummary.media.size(); ++i)
            if (d->remoteSummary.media[i].mid == candidate.sdpMid)
                mline = i;
    if (mline < 0 || mline >= d->remoteSummary.media.size())
        throw std::runtime_error("addIceCandidate: unknown m-line");
    // This action is called without a promise, so the coroutine ends without learning whether
    // webrtcbin could use the candidate.
    g_signal_emit_by_name(d->webrtc, "add-ice-candidate", guint(mline), text.toUtf8().constData());
    co_return;
}

// Fetches webrtcbin's statistics and completes them with decorateStats. The reply is converted and
// freed before the check for a destroyed connection, so it is released in either case; only
// decorateStats needs the object.
QCoro::Task<QList<RtcStatsReport>> RtcPeerConnection::getStats()
{
    if (d->closed)
        throw std::runtime_error("getStats: connection is closed");
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(d->webrtc));
    QPointer<RtcPeerConnection> guard = this;
    GstStructure* reply = nullptr;
    try {
        auto pending = callWithPromise([webrtc](GstPromise* p) { g_signal_emit_by_name(webrtc, "get-stats", nullptr, p); });
        reply = co_await pending;
    } catch (...) {
        gst_object_unref(webrtc);
        throw;
    }
    gst_object_unref(webrtc);
    QList<RtcStatsReport> reports = normalizeStats(reply);
    gst_structure_free(reply);
    if (!guard)
        throw std::runtime_error("getStats: connection is gone");
    co_return d->decorateStats(reports);
}

// Gives the state with silence taken into account, not webrtcbin's own.
QString RtcPeerConnection::iceConnectionState() const
{
    return d->closed ? QStringLiteral("closed") : d->reported;
}

// Ends the connection; a second call does nothing. The flag is set first so that later calls are
// refused, and the timer stops before the teardown because its handler reads the context. Remote
// tracks are stopped last, when no more media can reach them.
QCoro::Task<void> RtcPeerConnection::close()
{
    if (d->closed)
        co_return;
    d->closed = true;
    d->liveness.stop();
    d->teardown();
    for (const auto& track : d->remoteTracks)
        track->stop();
    co_return;
}

bool RtcPeerConnection::isClosed() const
{
    return d->closed;
}

// Simulates a dead network in both directions. The flag is stored in three places: in the backend
// so that a rebuild keeps it, in the context for the packet probes, and in each forwarder present
// now.
void RtcPeerConnection::setNetworkBlockedForTesting(bool blocked)
{
    d->blocked = blocked;
    if (d->ctx)
        d->ctx->blocked = blocked;
    for (const auto& s : d->senders)
        if (auto f = s->state()->forwarder)
            f->setBlocked(blocked);
}

} // namespace nidora::media
