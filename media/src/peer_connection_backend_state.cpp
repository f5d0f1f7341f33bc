#include "peer_connection_backend.h"

#include "gst_support.h"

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

// webrtcbin stays "connected" when the peer vanishes: "disconnected" and "failed" come from how
// long nothing arrived, the way browsers judge it.
void PeerConnectionBackend::updateReportedState()
{
    QString next = gstState;
    if (closed) {
        next = QStringLiteral("closed");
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
