#include "peer_connection_backend.h"

#include "gst_support.h"
#include "media/media_stream.h"
#include "retransmission.h"
#include "rtp_caps.h"
#include "transport_feedback.h"

#include <QRandomGenerator>

#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

namespace nidora::media {

std::shared_ptr<RtcRtpSender> PeerConnectionBackend::addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                              std::shared_ptr<MediaStream> stream)
{
    ensureOpen("addTrack");
    if (!track || track->isRemote())
        throw std::runtime_error("addTrack: needs a local track");
    for (const auto& s : senders)
        if (s->track() == track)
            throw std::runtime_error("addTrack: track already added");
    auto state = std::make_shared<SenderState>();
    state->track = track;
    state->stream = stream;
    state->kind = track->kind();
    state->ssrc = QRandomGenerator::global()->generate() | 1;
    state->payloadType = state->kind == "video" ? kVideoPayload : kAudioPayload;
    state->parameters.encodings << RtcRtpEncodingParameters{};
    chooseMLine(*state);
    attachSender(state);
    auto sender = std::make_shared<RtcRtpSender>(state);
    senders << sender;
    return sender;
}

void PeerConnectionBackend::chooseMLine(SenderState& state) const
{
    // Answering: use an m-line the remote offered for receiving this kind (talk-back), with
    // the payload type it offered. Once answered, an m-line's direction is fixed in webrtcbin
    // 1.22, so a track added later gets an m-line of its own (and needs an offer).
    state.mline = -1;
    if (answerPending) {
        for (int i = 0; i < remoteSummary.media.size(); ++i) {
            const auto& m = remoteSummary.media[i];
            bool taken = false;
            for (const auto& s : senders)
                taken |= s->state()->mline == i;
            if (taken || m.kind != state.kind || (m.direction != "recvonly" && m.direction != "sendrecv"))
                continue;
            const int pt = m.payloadFor(state.kind == "video" ? "H264" : "OPUS");
            if (pt < 0)
                continue;
            if (m.direction == "recvonly" || state.mline < 0) {
                state.mline = i;
                state.payloadType = pt;
                if (m.direction == "recvonly")
                    break;
            }
        }
    }
    if (state.mline >= 0)
        return;
    state.mline = nextMLine();
    // Payload types stay unique across the bundle, so a receiver can tell the m-lines apart.
    if (local || remote) {
        QList<int> used;
        for (const auto& m : localSummary.media + remoteSummary.media)
            used += m.payloads;
        while (used.contains(state.payloadType))
            ++state.payloadType;
    }
}

int PeerConnectionBackend::nextMLine() const
{
    int next = qMax(localSummary.media.size(), remoteSummary.media.size());
    for (const auto& s : senders)
        next = qMax(next, s->state()->mline + 1);
    if (!receiveOnly.isEmpty())
        next = qMax(next, receiveOnly.lastKey() + 1);
    return next;
}

void PeerConnectionBackend::attachSender(const std::shared_ptr<SenderState>& sender)
{
    GstElement* appsrc = makeElement("appsrc");
    sender->extensions = extensionIdsFor(sender->mline);
    const GstPtr<GstCaps> caps = senderCaps(sender->kind, sender->payloadType, sender->ssrc, sender->extensions);
    g_object_set(appsrc, "caps", caps.get(), "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
                 "min-latency", gint64(0), "max-bytes", guint64(2 * 1024 * 1024), nullptr);
    gst_util_set_object_arg(G_OBJECT(appsrc), "leaky-type", "downstream");
    gst_bin_add(GST_BIN(pipeline.get()), appsrc);
    const QByteArray padName = "sink_" + QByteArray::number(sender->mline);
    GstPadTemplate* templ = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(webrtc), "sink_%u");
    const GstPtr<GstPad> sinkPad = adoptGst(gst_element_request_pad(webrtc, templ, padName.constData(), nullptr));
    if (!sinkPad)
        throw std::runtime_error("webrtcbin refused a send pad");
    // Pin the codec on the transceiver: webrtcbin otherwise reads it from the caps of the first
    // packet, and an offer or answer made before that packet (a loaded machine) leaves the
    // m-line inactive.
    GstWebRTCRTPTransceiver* found = nullptr;
    g_object_get(sinkPad.get(), "transceiver", &found, nullptr);
    if (const GstPtr<GstWebRTCRTPTransceiver> trans = adoptGst(found)) {
        g_object_set(trans.get(), "codec-preferences", caps.get(), nullptr);
        if (sender->kind == "video")
            enableVideoRetransmission(trans.get());
    }
    if (sender->stream && g_object_class_find_property(G_OBJECT_GET_CLASS(sinkPad.get()), "msid"))
        g_object_set(sinkPad.get(), "msid", sender->stream->id().toUtf8().constData(), nullptr);
    const GstPtr<GstPad> srcPad = adoptGst(gst_element_get_static_pad(appsrc, "src"));
    const GstPadLinkReturn linked = gst_pad_link(srcPad.get(), sinkPad.get());
    auto forwarder = std::make_shared<RtpForwarder>(appsrc, sender->ssrc, sender->payloadType, sender->kind == "video");
    // Key frame requests (PLI/FIR) come upstream as force-key-unit events: pass them to the
    // encoder. Transport-wide feedback comes the same way, matched to what was sent.
    struct Upstream {
        std::weak_ptr<RtpForwarder> forwarder;
        std::weak_ptr<WebrtcContext> context;
    };
    gst_pad_add_probe(
        srcPad.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer user) -> GstPadProbeReturn {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            const auto* upstream = static_cast<Upstream*>(user);
            if (gst_video_event_is_force_key_unit(event)) {
                if (auto f = upstream->forwarder.lock())
                    f->requestKeyFrame();
            } else if (auto packets = transportPacketsOf(event)) {
                if (auto c = upstream->context.lock())
                    c->post([p = std::move(*packets)](PeerConnectionBackend& pc) { pc.onTransportFeedback(p); });
            }
            return GST_PAD_PROBE_OK;
        },
        new Upstream{forwarder, ctx}, [](gpointer user) { delete static_cast<Upstream*>(user); });
    gst_element_sync_state_with_parent(appsrc);
    if (linked != GST_PAD_LINK_OK)
        throw std::runtime_error("Could not link a track into webrtcbin");
    sender->forwarder = forwarder;
    refreshSenderExtensions();
    sender->applyParameters();
}

void PeerConnectionBackend::addReceiveOnly(int mline, const QString& kind)
{
    const GstPtr<GstCaps> caps =
        receiveOnlyCaps(kind, kind == "audio" ? kTalkBackPayload : kReceiveVideoPayload, extensionIdsFor(mline));
    GstWebRTCRTPTransceiver* trans = nullptr;
    g_signal_emit_by_name(webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps.get(),
                          &trans);
    if (trans && kind == "video")
        enableVideoRetransmission(trans);
    adoptGst(trans); // webrtcbin keeps its own reference
    receiveOnly[mline] = kind;
}

HeaderExtensionIds PeerConnectionBackend::extensionIdsFor(int mline) const
{
    // A remote offer numbers the extensions of the m-lines it describes; elsewhere the ids follow
    // the bundle.
    if (answerPending && mline < remoteSummary.media.size())
        return HeaderExtensionIds::of(remoteSummary.media[mline]);
    return HeaderExtensionIds::forBundle(remoteSummary);
}

void PeerConnectionBackend::refreshSenderExtensions()
{
    for (const auto& s : senders) {
        const auto state = s->state();
        if (!state->forwarder)
            continue;
        HeaderExtensionIds ids = state->extensions;
        QString mid = localSummary.media.value(state->mline).mid;
        if (remote && state->mline < remoteSummary.media.size()) {
            const SdpSummary::Media& described = remoteSummary.media[state->mline];
            ids = ids.keptBy(HeaderExtensionIds::of(described));
            mid = described.mid;
        }
        state->forwarder->setHeaderExtensions(ids, mid.toUtf8());
    }
}

std::shared_ptr<RtcDataChannel> PeerConnectionBackend::createDataChannel(const QString& label, int id)
{
    ensureOpen("createDataChannel");
    for (const auto& channel : dataChannels)
        if (channel->label() == label || channel->id() == id)
            throw std::runtime_error("createDataChannel: the label or id is taken");
    auto channel = std::make_shared<GstDataChannel>(label, id);
    channel->bind(webrtc, ctx.get());
    dataChannels.insert(id, channel);
    return channel;
}

GstDataChannel* PeerConnectionBackend::dataChannel(int id) const
{
    return dataChannels.value(id).get();
}

void PeerConnectionBackend::requestKeyFrames(bool urgent)
{
    for (const auto& s : senders)
        if (auto f = s->state()->forwarder)
            f->requestKeyFrame(urgent);
}

namespace {

constexpr double kRepairHeadroom = 0.9;

} // namespace

void PeerConnectionBackend::onTransportFeedback(const std::vector<TransportPacket>& packets)
{
    // The session hands the same feedback to every sender's pad; the estimator counts it once.
    // Audio takes its fixed share first.
    int audioBps = 0, videoCeiling = 0;
    for (const auto& s : senders) {
        const auto state = s->state();
        if (state->kind == "audio")
            audioBps += kAudioBitrate;
        else
            videoCeiling = qMax(videoCeiling, state->requestedBps());
    }
    if (videoCeiling == 0)
        return;
    if (!estimator)
        estimator.emplace(BandwidthEstimator::Limits{kLowestVideoBitrate + audioBps, videoCeiling + audioBps,
                                                     videoCeiling + audioBps});
    estimator->setMaxBitrate(videoCeiling + audioBps);
    estimator->onFeedback(packets, monotonicMs());
    // Below the ceiling the path is the limit, and retransmissions and key frames asked for go
    // on top of what the encoder is told. At the ceiling the senders get what they asked for
    // (and senders asking alike keep sharing an encoder).
    const int ceiling = videoCeiling + audioBps;
    const int target = estimator->targetBps();
    ctx->retransmissions.setEstimateBps(target);
    const int videoBps = qMax(0, (target < ceiling ? int(target * kRepairHeadroom) : target) - audioBps);
    for (const auto& s : senders) {
        const auto state = s->state();
        if (state->kind != "video" || state->estimateBps == videoBps)
            continue;
        state->estimateBps = videoBps;
        state->applyParameters();
    }
}

void PeerConnectionBackend::onRemotePad(int mline, const QString&, const QString& streamId)
{
    std::shared_ptr<RemoteTrackBackend> backend;
    {
        std::lock_guard lock(ctx->mutex);
        backend = ctx->remoteBackends.value(mline);
    }
    if (!backend)
        return;
    remoteBackends[mline] = backend;
    auto existing = remoteTracks.value(mline);
    if (existing && existing->backend() == backend)
        return; // the same track after a rebuild: nothing new for the application
    const QString sid = streamId.isEmpty() ? QStringLiteral("default") : streamId;
    auto stream = remoteStreams.value(sid);
    if (!stream) {
        stream = std::make_shared<MediaStream>(sid);
        remoteStreams[sid] = stream;
    }
    // The sender names its track after its transceiver ("webrtctransceiver0"), which every other
    // sender may name alike: prefixed with the sender's stream id it stays unique across the
    // connections of this process, so recordings keyed by track never share a file.
    const QString transceiverTrack = remoteSummary.media.value(mline).trackId;
    const QString trackId = transceiverTrack.isEmpty() ? randomId() : sid + QLatin1Char('/') + transceiverTrack;
    auto track = std::make_shared<MediaStreamTrack>(trackId, backend);
    remoteTracks[mline] = track;
    stream->addTrack(track);
    emit q->track(track, {stream});
}

} // namespace nidora::media
