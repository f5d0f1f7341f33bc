/*
 * Simulates packet loss, checks the peer's certificate against the remote description, and carries
 * calls to the backend on the main thread.
 */
#include "webrtc_context.h"

#include "gst_support.h"
#include "peer_connection_backend.h"
#include "peer_identity.h"

namespace nidora::media {

bool WebrtcContext::dropsAsLossy()
{
    const quint32 perMille = lossPerMille.load();
    // Returns before drawing, so the sequence does not advance while loss is off.
    if (perMille == 0)
        return false;
    // xorshift32; a lost race between two streaming threads only repeats a draw.
    quint32 x = lossState.load();
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    lossState = x;
    return x % 1000 < perMille;
}

void WebrtcContext::checkPeerIdentity()
{
    // A rejection is final, while a verified identity is checked again on the next call.
    if (peerCertificatePem.empty() || remoteSdp.isEmpty() || identityRejected)
        return;
    const QString mismatch = certificateMismatch(peerCertificatePem, remoteSdp);
    if (mismatch.isEmpty()) {
        identityVerified = true;
        return;
    }
    identityVerified = false;
    identityRejected = true;
    post([mismatch](PeerConnectionBackend& pc) { pc.onPeerIdentityMismatch(mismatch); });
}

void WebrtcContext::post(std::function<void(PeerConnectionBackend&)> fn)
{
    std::weak_ptr<WebrtcContext> weak = weak_from_this();
    // The weak pointer keeps a queued call from prolonging the context's life.
    postToMainThread([weak, fn = std::move(fn)] {
        auto self = weak.lock();
        if (self && self->alive && self->backend)
            fn(*self->backend);
    });
}

} // namespace nidora::media
