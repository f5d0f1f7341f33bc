/*
 * Completes webrtcbin's statistics from state this backend keeps itself: the senders, the local
 * and remote SDP summaries, the jitter buffers and the bandwidth estimator. decorateStats works on
 * its own copy of the list in successive passes: first the senders, then received streams, then
 * transport and candidate pair, and last the peer's reports on what was sent. Streams are matched
 * by SSRC. For inbound streams it calls addRepairStats, which finds the jitter buffer in the
 * shared context under that context's mutex.
 */
#include "peer_connection_backend.h"

#include "gst_support.h"
#include "receive_repair.h"

namespace nidora::media {

// Received streams: what loss repair did (the jitter buffer's own counters; webrtcbin's copy of
// them stays empty), and for video how often the picture froze.
void PeerConnectionBackend::addRepairStats(RtcStatsReport& inbound) const
{
    const quint32 ssrc = quint32(inbound.values.value("ssrc").toULongLong());
    GstPtr<GstElement> buffer;
    if (ctx) {
        // The lock covers only the lookup and the taking of a reference. The reference keeps the
        // element alive after the unlock, so its counters are read without holding up other users
        // of the context.
        std::lock_guard lock(ctx->mutex);
        if (auto it = ctx->jitterBuffers.find(ssrc); it != ctx->jitterBuffers.end())
            buffer = refGst(it->second.element.get());
    }
    // Without a jitter buffer for this SSRC the repair keys stay absent rather than being reported
    // as zero.
    if (buffer) {
        const RepairLatency::Sample repair = jitterBufferSample(buffer.get(), monotonicMs());
        guint latency = 0;
        g_object_get(buffer.get(), "latency", &latency, nullptr);
        inbound.values["retransmissionsRequested"] = repair.requests;
        inbound.values["retransmissionRoundTripMs"] = repair.repairRttMs;
        inbound.values["packetsGivenUp"] = repair.lost;
        inbound.values["packetsLate"] = repair.late;
        inbound.values["jitterBufferLatencyMs"] = latency;
    }
    const int mline = remoteSummary.mlineOfSsrc(ssrc);
    const auto backend = remoteBackends.value(mline);
    // Freezes are counted per m-line, not per SSRC. Only the first SSRC the m-line announced gets
    // them, so a second one on the same m-line does not report the same freezes again.
    if (backend && backend->frames() && remoteSummary.media.value(mline).ssrcs.value(0) == ssrc) {
        inbound.values["freezeCount"] = backend->frames()->freezeCount();
        // Milliseconds become seconds: 1500 gives 1.5.
        inbound.values["totalFreezesDuration"] = double(backend->frames()->totalFreezeMs()) / 1000.0;
    }
}

QList<RtcStatsReport> PeerConnectionBackend::decorateStats(QList<RtcStatsReport> reports) const
{
    // webrtcbin has no media-source reports: add them from our own level meters.
    for (const auto& s : senders) {
        const auto state = s->state();
        // A sender without a track gets no media-source report, and its outbound-rtp report is not
        // extended in this pass either.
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
        // Appended before the loop below starts, as growing the list during that loop would
        // invalidate its iterators.
        reports << r;
        for (RtcStatsReport& out : reports)
            if (out.type == "outbound-rtp" && out.values.value("ssrc").toULongLong() == state->ssrc) {
                out.values["mediaSourceId"] = r.id;
                out.values["kind"] = state->kind;
                out.values["mediaType"] = state->kind;
                out.values["mid"] = localSummary.media.value(state->mline).mid;
                if (auto f = state->forwarder; f && state->kind == "video") {
                    out.values["framesSent"] = f->framesSent();
                    out.values["framesPerSecond"] = f->framesPerSecond();
                    if (auto enc = f->source()) {
                        out.values["frameWidth"] = enc->outputSize().width();
                        out.values["frameHeight"] = enc->outputSize().height();
                        // Kilobits become bits per second: 1200 gives 1200000.
                        out.values["targetBitrate"] = enc->bitrateKbps() * 1000;
                    }
                }
            }
    }
    // Received streams: the kind from the m-line that announced the SSRC (webrtcbin's own kind
    // is wrong under BUNDLE), and the level after decoding for audio.
    for (RtcStatsReport& out : reports) {
        if (out.type != "inbound-rtp" && out.type != "remote-outbound-rtp")
            continue;
        const int mline = remoteSummary.mlineOfSsrc(quint32(out.values.value("ssrc").toULongLong()));
        // An SSRC that no remote m-line announced leaves the report as it came, without repair
        // figures too.
        if (mline < 0)
            continue;
        const QString kind = remoteSummary.media.value(mline).kind;
        out.values["kind"] = kind;
        out.values["mediaType"] = kind;
        out.values["mid"] = remoteSummary.media.value(mline).mid;
        if (out.type == "inbound-rtp" && kind == "audio")
            if (auto backend = remoteBackends.value(mline))
                out.values["audioLevel"] = backend->audioLevel();
        if (out.type == "inbound-rtp")
            addRepairStats(out);
    }
    // Transport-wide congestion control: the feedback the peer sent on what we sent.
    const quint64 feedback = feedbackBeforeRebuild + (ctx ? ctx->transportCcFeedback.load() : 0);
    for (RtcStatsReport& out : reports) {
        if (out.type == "transport")
            out.values["transportCcFeedbackReceived"] = feedback;
        // The estimator exists only once onTransportFeedback has run with a video sender, so the
        // key is missing until then. Its target covers audio and video together.
        if (out.type == "candidate-pair" && out.values.value("selected").toBool() && estimator)
            out.values["availableOutgoingBitrate"] = estimator->targetBps();
    }
    // These reports carry the SSRC of a stream sent from here, so the kind comes from the senders
    // and not from the remote m-lines.
    for (RtcStatsReport& out : reports) {
        if (out.type != "remote-inbound-rtp")
            continue;
        for (const auto& s : senders)
            if (out.values.value("ssrc").toULongLong() == s->state()->ssrc) {
                out.values["kind"] = s->state()->kind;
                out.values["mediaType"] = s->state()->kind;
            }
    }
    return reports;
}

} // namespace nidora::media
