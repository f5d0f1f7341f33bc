#pragma once

#include "remote_track_backend.h"
#include "sdp_summary.h"

#include <QMap>

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace nidora::media {

class PeerConnectionBackend;

// What webrtcbin callbacks reach: lives as long as one webrtcbin does. Callbacks on streaming
// threads post to the main thread through it and are dropped once it is retired.
struct WebrtcContext : std::enable_shared_from_this<WebrtcContext> {
    PeerConnectionBackend* backend = nullptr;
    std::atomic<bool> alive{true};
    std::atomic<qint64> lastIncomingMs{0};
    std::atomic<bool> blocked{false};
    // SRTP that arrives before the remote description is applied (an answerer that connected
    // first) would hit webrtcbin's unlinked receive path and stop it for good: dropped until
    // then. DTLS passes, so the handshake is not held up.
    std::atomic<bool> acceptMedia{false};
    // Transport-wide congestion control feedback that arrived: proof that the peer reads our
    // transport-wide sequence numbers.
    std::atomic<quint64> transportCcFeedback{0};
    bool playRemoteAudio = false; // fixed per context, read by streaming threads
    std::mutex mutex;
    SdpSummary remote; // under mutex: read by pad-added
    QMap<int, std::shared_ptr<RemoteTrackBackend>> remoteBackends; // by m-line, under mutex
    GstElement* pipeline = nullptr; // owned by the backend; outlives every callback of this context

    // Runs `fn` on the main thread with the backend, unless this context was retired by then.
    void post(std::function<void(PeerConnectionBackend&)> fn);
};

} // namespace nidora::media
