#include "peer_connection_backend.h"

#include "certificate_warm_up.h"
#include "gst_support.h"
#include "local_audio_capture.h"
#include "media/media_engine.h"
#include "receive_chain.h"
#include "receive_repair.h"
#include "retransmission.h"

#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/webrtc/webrtc.h>

namespace nidora::media {

namespace {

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

// ~40 kbit/s of RTCP each way at most: reports every 25 ms; measured under 10 % loss, 400 ms
// between reports left requests waiting 100-150 ms and a third of the losses unrepaired.
constexpr int kRtcpIntervalMs = 25;
constexpr double kRtcpBytesPerSecond = 50000; // read as bytes per second when 1 or more

enum class PacketKind { other, rtp, rtcp };

// RTP or RTCP rather than STUN or DTLS (RFC 7983), and RTCP by its packet type (RFC 5761), by
// the first bytes of the packet (of a list: its first packet, which is what one list carries).
PacketKind packetKind(GstPadProbeInfo* info)
{
    GstBuffer* buffer = nullptr;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
        buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info); list && gst_buffer_list_length(list) > 0)
        buffer = gst_buffer_list_get(list, 0);
    guint8 head[2] = {0, 0};
    if (!buffer || gst_buffer_extract(buffer, 0, head, 2) != 2 || head[0] < 128 || head[0] > 191)
        return PacketKind::other;
    return head[1] >= 192 && head[1] <= 223 ? PacketKind::rtcp : PacketKind::rtp;
}

// Whether the gate lets a packet of this kind through: nothing of RTP and RTCP before the peer's
// certificate is known to be the described one. While the application holds media only RTCP
// passes, which carries no picture or sound but keeps each side's liveness judgement fed.
bool gateOpenFor(const WebrtcContext& ctx, PacketKind kind)
{
    return kind == PacketKind::other || (ctx.identityVerified && (kind == PacketKind::rtcp || !ctx.mediaHeld));
}

GstPadProbeReturn onIncoming(GstPad*, GstPadProbeInfo* info, gpointer user)
{
    auto* ctx = static_cast<WebrtcContext*>(user);
    if (ctx->blocked || ctx->identityRejected || ctx->dropsAsLossy())
        return GST_PAD_PROBE_DROP;
    ctx->lastIncomingMs = monotonicMs();
    if (ctx->mediaArrived && ctx->mediaMayFlow())
        return GST_PAD_PROBE_OK;
    const PacketKind kind = packetKind(info);
    if (kind == PacketKind::other)
        return GST_PAD_PROBE_OK;
    if (!ctx->acceptMedia || !gateOpenFor(*ctx, kind))
        return GST_PAD_PROBE_DROP;
    ctx->mediaArrived = true;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onOutgoing(GstPad*, GstPadProbeInfo* info, gpointer user)
{
    auto* ctx = static_cast<WebrtcContext*>(user);
    if (ctx->blocked || ctx->identityRejected)
        return GST_PAD_PROBE_DROP;
    if (ctx->mediaMayFlow())
        return GST_PAD_PROBE_OK;
    return gateOpenFor(*ctx, packetKind(info)) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

// The handshake has the peer's certificate (DTLS thread, before any SRTP key exists).
void onPeerCertificate(GstElement* dtlsdec, GParamSpec*, gpointer user)
{
    gchar* pem = nullptr;
    g_object_get(dtlsdec, "peer-pem", &pem, nullptr);
    if (!pem)
        return;
    auto* ctx = static_cast<WebrtcContext*>(user);
    std::lock_guard lock(ctx->mutex);
    ctx->peerCertificatePem = pem;
    g_free(pem);
    ctx->checkPeerIdentity();
}

// RTCP feedback that arrived (streaming thread).
void onFeedbackRtcp(GObject*, guint type, guint fbtype, guint, guint, GstBuffer*, gpointer user)
{
    // Counted per feedback packet; other feedback, such as a PLI, is ignored. decorateStats()
    // reports the total.
    if (type == GST_RTCP_TYPE_RTPFB && fbtype == GST_RTCP_RTPFB_TYPE_TWCC)
        ++static_cast<WebrtcContext*>(user)->transportCcFeedback;
}

// A receiver's request for a packet again, on its way into the retransmitting element: dropped
// when the budget is spent or the packet just went out again (streaming thread).
GstPadProbeReturn onRetransmissionRequest(GstPad*, GstPadProbeInfo* info, gpointer user)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_UPSTREAM || !gst_event_has_name(event, "GstRTPRetransmissionRequest"))
        return GST_PAD_PROBE_OK;
    guint seqnum = 0, ssrc = 0;
    const GstStructure* s = gst_event_get_structure(event);
    if (!gst_structure_get_uint(s, "seqnum", &seqnum) || !gst_structure_get_uint(s, "ssrc", &ssrc))
        return GST_PAD_PROBE_OK;
    auto* ctx = static_cast<WebrtcContext*>(user);
    return ctx->retransmissions.allow(ssrc, quint16(seqnum), monotonicMs()) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

void onDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer user)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory)
        return;
    const gchar* name = GST_OBJECT_NAME(factory);
    const auto types = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST);
    if (g_strcmp0(name, "rtpsession") == 0) {
        // RTCP carries the retransmission requests, and the session holds a request back until
        // its next report unless early feedback is allowed, which it is at most once per report
        // interval: a short interval (and the bandwidth to keep it) is what gets a request to
        // the sender within milliseconds of the gap. Liveness is judged from incoming packets
        // too: a receive-only peer sends nothing but RTCP.
        g_object_set(element, "rtcp-min-interval", guint64(kRtcpIntervalMs * GST_MSECOND), "rtcp-fraction",
                     kRtcpBytesPerSecond, nullptr);
        GObject* session = nullptr;
        g_object_get(element, "internal-session", &session, nullptr);
        if (const GstPtr<GObject> internal = adoptGst(session)) {
            // Transport-wide feedback at a steady pace, as browsers send it: by default it waits
            // for marker bits, which an audio-only stream (talk-back) hardly ever sets. Pending
            // retransmission requests leave with it, so its pace also bounds how late they go.
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(internal.get()), "twcc-feedback-interval"))
                g_object_set(internal.get(), "twcc-feedback-interval", guint64(50 * GST_MSECOND), nullptr);
            g_signal_connect(internal.get(), "on-feedback-rtcp", G_CALLBACK(onFeedbackRtcp), user);
        }
    } else if (g_strcmp0(name, "rtprtxsend") == 0) {
        const GstPtr<GstPad> pad = adoptGst(gst_element_get_static_pad(element, "src"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, onRetransmissionRequest, user, nullptr);
    } else if (g_strcmp0(name, "dtlsdec") == 0) {
        // Before the element leaves NULL: its DTLS connection is made for this certificate.
        const std::string& pem = static_cast<WebrtcContext*>(user)->certificatePem;
        if (!pem.empty())
            g_object_set(element, "pem", pem.c_str(), nullptr);
        g_signal_connect(element, "notify::peer-pem", G_CALLBACK(onPeerCertificate), user);
    } else if (g_strcmp0(name, "nicesrc") == 0) {
        const GstPtr<GstPad> pad = adoptGst(gst_element_get_static_pad(element, "src"));
        gst_pad_add_probe(pad.get(), types, onIncoming, user, nullptr);
    } else if (g_strcmp0(name, "nicesink") == 0) {
        const GstPtr<GstPad> pad = adoptGst(gst_element_get_static_pad(element, "sink"));
        gst_pad_add_probe(pad.get(), types, onOutgoing, user, nullptr);
    }
}

void onIceCandidateGathered(GstElement*, guint mline, gchar* candidate, gpointer user)
{
    // The candidate string belongs to the signal emission, so it is copied before the lambda runs
    // later on the main thread.
    const QString text = QString::fromUtf8(candidate);
    static_cast<WebrtcContext*>(user)->post(
        [mline, text](PeerConnectionBackend& pc) { pc.onIceCandidate(int(mline), text); });
}

void onIceStateNotify(GstElement* webrtc, GParamSpec*, gpointer user)
{
    // The state is read now and posted by name, so each notification carries the value seen when
    // it fired, even if webrtcbin has moved on by the time the main thread handles it.
    GstWebRTCICEConnectionState state;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    const QString name = iceStateName(state);
    static_cast<WebrtcContext*>(user)->post([name](PeerConnectionBackend& pc) { pc.onIceState(name); });
}

// Remote audio levels: the level meter of m-line n is named "level-m<n>".
void watchRemoteLevels(GstElement* pipeline, std::weak_ptr<WebrtcContext> weak)
{
    watchBus(pipeline, QStringLiteral("Peer connection"), [weak](GstMessage* message) {
        const QString name = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
        if (!name.startsWith("level-m"))
            return;
        const double peak = linearPeakFromLevelMessage(message);
        // The watch holds the context weakly, so it does not keep a retired one alive. Without a
        // context, or with a negative peak, the message is ignored.
        auto c = weak.lock();
        if (!c || peak < 0)
            return;
        std::lock_guard lock(c->mutex);
        if (auto backend = c->remoteBackends.value(name.mid(7).toInt()))
            backend->setLevel(peak);
    });
}

} // namespace

PeerConnectionBackend::PeerConnectionBackend(GstPeerConnection* owner, std::shared_ptr<EngineShared> mediaEngine,
                                             const QVariantMap& configuration)
    : q(owner), engine(std::move(mediaEngine)), ice(IceServerConfig::fromConfiguration(configuration))
{
    const QString semantics = configuration.value("sdpSemantics", "unified-plan").toString();
    if (semantics != "unified-plan")
        throw std::runtime_error("Only unified-plan SDP is supported");
    if (!ice.stunServer.isEmpty())
        qCInfo(lcMedia).noquote() << "ICE: STUN" << ice.stunServer << "(webrtcbin takes one STUN server)";
    for (const QString& skipped : ice.skipped)
        qCInfo(lcMedia).noquote() << "ICE: skipped" << skipped;
    liveness.setInterval(250);
    QObject::connect(&liveness, &QTimer::timeout, q, [this] {
        updateReportedState();
        adaptRepairLatency();
    });
    build(Certificate::processWide);
}

PeerConnectionBackend::~PeerConnectionBackend()
{
    // Set before teardown, as in close(). After an earlier close() the pipeline is already gone
    // and teardown() returns at once.
    closed = true;
    liveness.stop();
    teardown();
}

void PeerConnectionBackend::ensureOpen(const char* operation) const
{
    if (closed)
        throw std::runtime_error(std::string(operation) + ": connection is closed");
}

void PeerConnectionBackend::close()
{
    if (closed)
        return;
    closed = true;
    liveness.stop();
    teardown();
    for (const auto& track : remoteTracks)
        track->stop();
    for (const auto& channel : dataChannels)
        channel->close();
}

void PeerConnectionBackend::setNetworkBlocked(bool block)
{
    // Remembered here as well as in the context, because build() starts a new context from this
    // value.
    blocked = block;
    if (ctx)
        ctx->blocked = block;
    for (const auto& s : senders)
        if (auto f = s->state()->forwarder)
            f->setBlocked(block);
}

void PeerConnectionBackend::setMediaHeld(bool held)
{
    const bool released = mediaHeld && !held;
    mediaHeld = held;
    if (ctx)
        ctx->mediaHeld = held;
    // The peer's decoder has nothing to start from after the pause, and the key frame asked for
    // when the connection came up (moments ago, so the next request would wait) was held back.
    if (released)
        requestKeyFrames(true);
}

void PeerConnectionBackend::setIncomingLoss(double fraction)
{
    // Clamped and rounded to whole thousandths: 0.05 becomes 50, 1.7 becomes 1000, and 0.0004
    // becomes 0.
    lossPerMille = quint32(qBound(0.0, fraction, 1.0) * 1000 + 0.5);
    if (ctx)
        ctx->lossPerMille = lossPerMille;
}

void PeerConnectionBackend::build(Certificate certificate)
{
    ctx = std::make_shared<WebrtcContext>();
    ownFingerprint.clear();
    if (certificate == Certificate::fresh) {
        ctx->certificatePem = takeFreshCertificate();
        ownFingerprint = QString::fromStdString(certificateFingerprint(ctx->certificatePem));
    }
    ctx->backend = this;
    ctx->blocked = blocked;
    ctx->mediaHeld = mediaHeld;
    ctx->lossPerMille = lossPerMille;
    ctx->remote = remoteSummary;
    ctx->remoteBackends = remoteBackends;
    ctx->acceptMedia = false;
    ctx->playRemoteAudio = engine->options.playRemoteAudio;
    pipeline = adoptGst(gst_pipeline_new("peer-connection"));
    ctx->pipeline = pipeline.get();
    webrtc = makeElement("webrtcbin");
    gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
    g_object_set(webrtc, "latency", guint(qMax(0, engine->options.jitterBufferLatencyMs)), nullptr);
    if (!ice.stunServer.isEmpty())
        g_object_set(webrtc, "stun-server", ice.stunServer.toUtf8().constData(), nullptr);
    if (ice.relayOnly)
        gst_util_set_object_arg(G_OBJECT(webrtc), "ice-transport-policy", "relay");
    for (const QString& turn : ice.turnServers) {
        gboolean ok = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", turn.toUtf8().constData(), &ok);
        if (!ok)
            qCWarning(lcMedia) << "ICE: webrtcbin refused a TURN server entry";
    }
    GObject* agent = nullptr;
    g_object_get(webrtc, "ice-agent", &agent, nullptr);
    if (const GstPtr<GObject> iceAgent = adoptGst(agent)) {
        GObject* niceAgent = nullptr;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(iceAgent.get()), "agent"))
            g_object_get(iceAgent.get(), "agent", &niceAgent, nullptr);
        if (const GstPtr<GObject> nice = adoptGst(niceAgent)) {
            // UPnP would multicast SSDP discovery on the LAN; keepalive checks keep consent alive.
            g_object_set(nice.get(), "upnp", FALSE, "keepalive-conncheck", TRUE, "ice-tcp", FALSE, nullptr);
        }
        for (const QString& address : engine->options.iceLocalAddresses) {
            gboolean ok = FALSE;
            g_signal_emit_by_name(iceAgent.get(), "add-local-ip-address", address.toUtf8().constData(), &ok);
        }
    }
    gst_bin_add(GST_BIN(pipeline.get()), webrtc);
    g_signal_connect(pipeline.get(), "deep-element-added", G_CALLBACK(onDeepElementAdded), ctx.get());
    g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidateGathered), ctx.get());
    g_signal_connect(webrtc, "notify::ice-connection-state", G_CALLBACK(onIceStateNotify), ctx.get());
    g_signal_connect(webrtc, "pad-added", G_CALLBACK(onReceivedPad), ctx.get());
    g_signal_connect(webrtc, "on-new-transceiver", G_CALLBACK(onNewTransceiver), nullptr);
    watchJitterBuffers(webrtc, ctx.get());
    // on-negotiation-needed is not connected on purpose: webrtcbin fires it spuriously, and
    // offers are made only when the application asks.
    watchRemoteLevels(pipeline.get(), ctx);
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw std::runtime_error("Could not start webrtcbin");
    gstState = QStringLiteral("new");
    // Before any offer or answer of the new webrtcbin, so its descriptions carry the channels.
    for (const auto& channel : dataChannels)
        channel->bind(webrtc, ctx.get());
}

void PeerConnectionBackend::teardown()
{
    if (!pipeline)
        return;
    ctx->alive = false;
    feedbackBeforeRebuild += ctx->transportCcFeedback;
    g_signal_handlers_disconnect_by_data(webrtc, ctx.get());
    g_signal_handlers_disconnect_by_data(pipeline.get(), ctx.get());
    if (const GstPtr<GstElement> rtpbin = adoptGst(gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin")))
        g_signal_handlers_disconnect_by_data(rtpbin.get(), ctx.get());
    repairLatency.clear();
    {
        std::lock_guard lock(ctx->mutex);
        ctx->jitterBuffers.clear(); // retired with their pipeline
    }
    for (const auto& sender : senders)
        sender->state()->forwarder.reset();
    for (const auto& backend : remoteBackends)
        backend->attachVolume(nullptr);
    for (const auto& channel : dataChannels)
        channel->unbind();
    GstElement* retired = pipeline.release();
    disposePipeline(retired);
    webrtc = nullptr;
    ctx->backend = nullptr;
}

void PeerConnectionBackend::restartTransport(RestartSide side)
{
    // webrtcbin 1.22 cannot restart ICE: only a fresh webrtcbin brings new credentials. What
    // outlives one webrtcbin (senders, receive-only transceivers, received tracks) is bound to
    // the new one.
    // The new webrtcbin gets a certificate of its own: with the old fingerprint a peer would
    // keep its DTLS session, and this side would wait for a handshake that never comes.
    const int lines = nextMLine();
    teardown();
    build(Certificate::fresh);
    local.reset();
    if (side == RestartSide::Offering) {
        qCInfo(lcMedia) << "ICE restart: rebuilding the offering side";
        remote.reset();
        // Transceivers in m-line order, so the new offer keeps every m-line where it was.
        for (int i = 0; i < lines; ++i) {
            for (const auto& s : senders)
                if (s->state()->mline == i)
                    attachSender(s->state());
            if (receiveOnly.contains(i))
                addReceiveOnly(i, receiveOnly.value(i));
        }
    } else {
        qCInfo(lcMedia) << "ICE restart: rebuilding the answering side";
        localSummary = {};
        // The new offer's m-lines come first; the senders follow it once it is applied.
        sendersAwaitRemote = true;
    }
}

} // namespace nidora::media
