/*
 * Carries out the steps around webrtcbin's own offer, answer and description calls, and passes ICE
 * candidates both ways. A remote description goes through `prepareRemote` first, then either
 * `remoteApplied` or `remoteRejected`; only `remoteApplied` replaces `remote` and `remoteSummary`,
 * so a refused description can be rolled back from them. Offers and answers are edited as text
 * before use, and `localApplied` keeps the parsed result for later answers and candidates. An ICE
 * restart, from either side, replaces webrtcbin and `ctx` in the middle of these steps.
 */
#include "peer_connection_backend.h"

#include "gst_support.h"
#include "rtp_header_extensions.h"

#include <QRegularExpression>

namespace nidora::media {

void PeerConnectionBackend::prepareOffer(const OfferOptions& options)
{
    // The rebuild clears both descriptions, so a restart goes on past the next check as a first
    // offer does. `receiveOnly` survives it, so kinds already listed there are not added twice.
    if (options.iceRestart && remote)
        restartTransport(RestartSide::Offering);
    if (local || remote)
        return;
    // A first offer: receive-only m-lines for what the caller wants to receive and nothing sends.
    bool audioReceive = false, video = false;
    for (const auto& kind : receiveOnly)
        audioReceive |= kind == "audio";
    for (const auto& s : senders)
        video |= s->state()->kind == "video";
    for (const auto& kind : receiveOnly)
        video |= kind == "video";
    if (options.receiveAudio && !audioReceive)
        addReceiveOnly(nextMLine(), QStringLiteral("audio"));
    if (options.receiveVideo && !video)
        addReceiveOnly(nextMLine(), QStringLiteral("video"));
}

void PeerConnectionBackend::localApplied(const RtcSessionDescription& description)
{
    local = description;
    localSummary = SdpSummary::parse(description.sdp);
    if (description.type == "answer")
        answerPending = false;
    refreshSenderExtensions();
}

RtcSessionDescription PeerConnectionBackend::withOwnFingerprint(RtcSessionDescription description) const
{
    // Empty while webrtcbin runs on the process-wide certificate, whose fingerprint it writes
    // correctly itself. After a rebuild every fingerprint line is replaced, at session and media
    // level alike; the pattern stops before the line break, so CRLF endings survive.
    if (!ownFingerprint.isEmpty()) {
        static const QRegularExpression attribute(QStringLiteral("^a=fingerprint:[^\r\n]*"), QRegularExpression::MultilineOption);
        description.sdp.replace(attribute, QStringLiteral("a=fingerprint:") + ownFingerprint);
    }
    return description;
}

RtcSessionDescription PeerConnectionBackend::completeOffer(RtcSessionDescription offer) const
{
    return withOwnFingerprint(std::move(offer));
}

RtcSessionDescription PeerConnectionBackend::completeAnswer(RtcSessionDescription answer) const
{
    // Reads the offer from `remoteSummary`, so `remoteApplied` must have run for that offer first.
    answer.sdp = withOfferedExtensions(answer.sdp, remoteSummary);
    // A re-offer on the transport negotiated before (a rebuild clears `local`): a peer may offer
    // again at any time, and where webrtcbin would now answer another direction the answer keeps
    // the one it gave.
    if (local && local->type == "answer") {
        QList<int> changed;
        answer.sdp = withEstablishedDirections(answer.sdp, localSummary, &changed);
        for (int mline : changed)
            qCInfo(lcMedia).noquote() << QStringLiteral("Answer keeps m-line %1 %2, as negotiated before")
                                             .arg(mline)
                                             .arg(localSummary.media.value(mline).direction);
    }
    return withOwnFingerprint(std::move(answer));
}

void PeerConnectionBackend::prepareRemote(const RtcSessionDescription& description, const SdpSummary& summary)
{
    // New ICE credentials in an offer: the offerer rebuilt its side, and only a fresh webrtcbin
    // here can follow.
    if (description.type == "offer" && remote && !summary.iceUfrag.isEmpty()
        && summary.iceUfrag != remoteSummary.iceUfrag)
        restartTransport(RestartSide::Answering);
    // Taken only after a possible restart: that swaps `ctx` for a new one, and `teardown` locks
    // the old one's mutex itself.
    std::lock_guard lock(ctx->mutex);
    ctx->remote = summary;
    // Checked before webrtcbin takes it, so media from a peer that connected first stays
    // dropped unless its certificate is the one described.
    ctx->remoteSdp = description.sdp;
    ctx->checkPeerIdentity();
}

void PeerConnectionBackend::remoteRejected()
{
    std::lock_guard lock(ctx->mutex);
    // Puts back the last applied description, or an empty one if there was none.
    ctx->remote = remoteSummary;
    ctx->remoteSdp = remote ? remote->sdp : QString();
}

void PeerConnectionBackend::remoteApplied(const RtcSessionDescription& description, const SdpSummary& summary)
{
    remote = description;
    remoteSummary = summary;
    answerPending = description.type == "offer";
    // Until this is set, `onIncoming` drops RTP and RTCP; each rebuild starts with it false.
    ctx->acceptMedia = true;
    if (sendersAwaitRemote) {
        sendersAwaitRemote = false;
        for (const auto& s : senders)
            attachSender(s->state());
    }
    refreshSenderExtensions();
    // Comes after the senders are attached: `teardown` dropped their forwarders, and a sender
    // without one is skipped.
    enableOpusFecWhereTaken();
}

void PeerConnectionBackend::enableOpusFecWhereTaken()
{
    for (const auto& s : senders) {
        const auto state = s->state();
        if (state->kind != "audio" || !state->forwarder || !remoteSummary.media.value(state->mline).takesOpusFec())
            continue;
        if (auto encoder = state->forwarder->source())
            encoder->enableInbandFec();
    }
}

void PeerConnectionBackend::addIceCandidate(const RtcIceCandidate& candidate)
{
    ensureOpen("addIceCandidate");
    QString text = candidate.candidate.trimmed();
    if (text.startsWith("a="))
        text = text.mid(2);
    // Tested before the remote description is, so an end marker that comes early is ignored rather
    // than thrown on.
    if (text.isEmpty())
        return; // end of candidates
    if (!remote)
        throw std::runtime_error("addIceCandidate: no remote description");
    // The index wins over the mid. Without an index, mid "1" among m-lines with mids "0" and "1"
    // gives 1; no match leaves -1, which throws below.
    int mline = candidate.sdpMLineIndex.value_or(-1);
    if (mline < 0)
        for (int i = 0; i < remoteSummary.media.size(); ++i)
            if (remoteSummary.media[i].mid == candidate.sdpMid)
                mline = i;
    if (mline < 0 || mline >= remoteSummary.media.size())
        throw std::runtime_error("addIceCandidate: unknown m-line");
    g_signal_emit_by_name(webrtc, "add-ice-candidate", guint(mline), text.toUtf8().constData());
}

void PeerConnectionBackend::onIceCandidate(int mline, const QString& text)
{
    RtcIceCandidate c;
    c.candidate = text.startsWith("a=") ? text.mid(2) : text;
    c.sdpMLineIndex = mline;
    c.sdpMid = localSummary.media.value(mline).mid;
    if (c.sdpMid.isEmpty())
        c.sdpMid = QString::number(mline);
    emit q->iceCandidate(c);
}

} // namespace nidora::media
