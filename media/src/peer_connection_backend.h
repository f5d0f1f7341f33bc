#pragma once

#include "engine_shared.h"
#include "ice_server_config.h"
#include "media/rtc_peer_connection.h"
#include "remote_track_backend.h"
#include "sdp_summary.h"
#include "sender_state.h"

#include <QMap>
#include <QTimer>

#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace nidora::media {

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
    bool playRemoteAudio = false; // fixed per context, read by streaming threads
    std::mutex mutex;
    SdpSummary remote; // under mutex: read by pad-added
    QMap<int, std::shared_ptr<RemoteTrackBackend>> remoteBackends; // by m-line, under mutex
    GstElement* pipeline = nullptr;

    void post(std::function<void(PeerConnectionBackend&)> fn);
};

class PeerConnectionBackend {
public:
    PeerConnectionBackend(RtcPeerConnection* q, MediaEngine* engine, const QVariantMap& configuration);
    ~PeerConnectionBackend();

    void build();
    void teardown();
    void attachSender(const std::shared_ptr<SenderState>& sender);
    void addReceiveOnly(int mline, const QString& kind);
    int nextMLine() const;
    void onIceState(const QString& state);
    void updateReportedState();
    void requestKeyFrames();
    void onRemotePad(int mline, const QString& kind, const QString& streamId);
    QList<RtcStatsReport> decorateStats(QList<RtcStatsReport> reports) const;

    RtcPeerConnection* q;
    std::shared_ptr<EngineShared> engine;
    IceServerConfig ice;
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    std::shared_ptr<WebrtcContext> ctx;
    QList<std::shared_ptr<RtcRtpSender>> senders;
    QMap<int, QString> receiveOnly; // m-line → kind of our own receive-only transceivers
    QMap<int, std::shared_ptr<RemoteTrackBackend>> remoteBackends;
    QMap<int, std::shared_ptr<MediaStreamTrack>> remoteTracks;
    QMap<QString, std::shared_ptr<MediaStream>> remoteStreams;
    std::optional<RtcSessionDescription> local;
    std::optional<RtcSessionDescription> remote;
    SdpSummary localSummary;
    SdpSummary remoteSummary;
    QString gstState = QStringLiteral("new");
    QString reported = QStringLiteral("new");
    bool closed = false;
    bool answerPending = false; // a remote offer is applied and not yet answered
    bool blocked = false;
    QTimer liveness;
};

} // namespace nidora::media
