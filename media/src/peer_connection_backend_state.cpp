#include "peer_connection_backend.h"

#include "gst_support.h"
#include "receive_repair.h"

namespace nidora::media {

void PeerConnectionBackend::onIceState(const QString& state)
{
    const bool wasUp = gstState == "connected" || gstState == "completed";
    gstState = state;
    const bool up = state == "connected" || state == "completed";
    if (up && !wasUp) {
        ctx->lastIncomingMs = monotonicMs();
        liveness.start();
        requestKeyFrames();
        // DTLS completes shortly after ICE: ask again once SRTP can carry the key frame.
        for (int delay : {300, 1000})
            QTimer::singleShot(delay, q, [this] { requestKeyFrames(); });
    }
    updateReportedState();
}

void PeerConnectionBackend::onPeerIdentityMismatch(const QString& reason)
{
    qCWarning(lcMedia).noquote() << "DTLS: connection ended:" << reason;
    updateReportedState();
    emit q->peerIdentityFailed(reason);
}

// webrtcbin stays "connected" when the peer vanishes: "disconnected" and "failed" come from how
// long nothing arrived, the way browsers judge it.
void PeerConnectionBackend::updateReportedState()
{
    QString next = gstState;
    if (closed) {
        next = QStringLiteral("closed");
    } else if (ctx->identityRejected) {
        next = QStringLiteral("failed");
    } else if (gstState == "connected" || gstState == "completed") {
        const qint64 silent = monotonicMs() - ctx->lastIncomingMs.load();
        // While DTLS is still shaking hands only its retransmissions arrive, and over a lossy
        // link they back off to seconds apart: short silences then are not a lost peer.
        const int disconnectedAfter =
            ctx->mediaArrived ? engine->options.disconnectedAfterMs : engine->options.failedAfterMs;
        if (silent > engine->options.failedAfterMs)
            next = QStringLiteral("failed");
        else if (silent > disconnectedAfter)
            next = QStringLiteral("disconnected");
    }
    if (next == reported)
        return;
    // Packets again after a silence: the peer's decoder lost its references meanwhile, and
    // waiting for the next periodic key frame would leave the picture frozen for seconds.
    if (reported == "disconnected" && (next == "connected" || next == "completed"))
        requestKeyFrames();
    reported = next;
    if (!closed)
        emit q->iceConnectionStateChanged(next);
}

} // namespace nidora::media

namespace nidora::media {

// Received video: the jitter buffer holds packets as long as repairs on this path take.
void PeerConnectionBackend::adaptRepairLatency()
{
    std::vector<std::pair<quint32, GstPtr<GstElement>>> buffers;
    {
        std::lock_guard lock(ctx->mutex);
        for (const auto& [ssrc, buffer] : ctx->jitterBuffers)
            if (buffer.kind == "video")
                buffers.emplace_back(ssrc, refGst(buffer.element.get()));
    }
    const int base = qMax(0, engine->options.jitterBufferLatencyMs);
    for (const auto& [ssrc, element] : buffers) {
        auto it = repairLatency.find(ssrc);
        if (it == repairLatency.end())
            it = repairLatency.insert(ssrc, RepairLatency(base));
        const int before = it->latencyMs();
        const int after = it->update(jitterBufferSample(element.get(), monotonicMs()));
        if (after != before) {
            g_object_set(element.get(), "latency", guint(after), nullptr);
            qCDebug(lcMedia) << "Receive latency for video" << ssrc << ":" << after << "ms";
        }
    }
}

} // namespace nidora::media
