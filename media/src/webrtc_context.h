#pragma once

#include "gst_ptr.h"
#include "remote_track_backend.h"
#include "retransmission_budget.h"
#include "sdp_summary.h"

#include <QMap>

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace nidora::media {

class PeerConnectionBackend;

// What webrtcbin callbacks reach: lives as long as one webrtcbin does. Callbacks on streaming
// threads post to the main thread through it and are dropped once it is retired.
struct WebrtcContext : std::enable_shared_from_this<WebrtcContext> {
    PeerConnectionBackend* backend = nullptr;
    std::atomic<bool> alive{true};
    std::atomic<qint64> lastIncomingMs{0};
    std::atomic<bool> blocked{false};
    // Tests: the share of incoming packets (per mille) dropped as a lossy network would, drawn
    // from a fixed pseudo-random sequence so a run can be repeated.
    std::atomic<quint32> lossPerMille{0};
    std::atomic<quint32> lossState{0x9e3779b9u};
    bool dropsAsLossy();
    // SRTP that arrives before the remote description is applied (an answerer that connected
    // first) would hit webrtcbin's unlinked receive path and stop it for good: dropped until
    // then. DTLS passes, so the handshake is not held up.
    std::atomic<bool> acceptMedia{false};
    // RTP or RTCP has arrived: the DTLS handshake is over and the peer's media is flowing.
    std::atomic<bool> mediaArrived{false};
    // Transport-wide congestion control feedback that arrived: proof that the peer reads our
    // transport-wide sequence numbers.
    std::atomic<quint64> transportCcFeedback{0};
    // Served retransmission requests, within what the bandwidth estimate leaves for them.
    RetransmissionBudget retransmissions;
    bool playRemoteAudio = false; // fixed per context, read by streaming threads
    // This webrtcbin's own DTLS certificate and key (PEM); empty: the process-wide one. Fixed
    // per context, read where webrtcbin adds its DTLS elements.
    std::string certificatePem;
    // The peer's DTLS certificate must be the one the remote description names: RTP and RTCP
    // pass either way only once it was found to be. A mismatch drops everything for good.
    std::atomic<bool> identityVerified{false};
    std::atomic<bool> identityRejected{false};
    // The application holds media (a peer still to prove who it is): RTP is dropped both ways
    // while set; RTCP, DTLS, ICE and SCTP pass.
    std::atomic<bool> mediaHeld{false};
    bool mediaMayFlow() const { return identityVerified && !mediaHeld; }
    std::mutex mutex;
    SdpSummary remote; // under mutex: read by pad-added
    QString remoteSdp; // under mutex: the description the peer's certificate is checked against
    std::string peerCertificatePem; // under mutex: from the DTLS handshake, once it has one
    // Under mutex: compares the peer's certificate with the remote description once both are
    // known, again for each new description; a mismatch is posted to the backend once.
    void checkPeerIdentity();
    QMap<int, std::shared_ptr<RemoteTrackBackend>> remoteBackends; // by m-line, under mutex
    struct JitterBuffer {
        QString kind;
        GstPtr<GstElement> element;
    };
    std::map<quint32, JitterBuffer> jitterBuffers; // by SSRC, under mutex
    GstElement* pipeline = nullptr; // owned by the backend; outlives every callback of this context

    // Runs `fn` on the main thread with the backend, unless this context was retired by then.
    void post(std::function<void(PeerConnectionBackend&)> fn);
};

} // namespace nidora::media
