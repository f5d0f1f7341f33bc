#pragma once

#include "bandwidth_estimator.h"
#include "engine_shared.h"
#include "gst_data_channel.h"
#include "gst_ptr.h"
#include "ice_server_config.h"
#include "gst_peer_connection.h"
#include "media/rtc_rtp_sender.h"
#include "offer_options.h"
#include "remote_track_backend.h"
#include "repair_latency.h"
#include "sdp_summary.h"
#include "sender_state.h"
#include "webrtc_context.h"

#include <QMap>
#include <QTimer>

#include <gst/gst.h>

#include <memory>
#include <optional>

namespace nidora::media {

// Everything behind one GstPeerConnection: the webrtcbin pipeline (rebuilt for an ICE restart),
// the senders, receive-only transceivers and received tracks that outlive it, both descriptions,
// and the ICE state derived from packet liveness. Main thread only; webrtcbin's callbacks reach
// it through a WebrtcContext.
//
// peer_connection_backend.cpp              build, teardown, ICE-restart rebuild, callbacks
// peer_connection_backend_state.cpp        ICE state and liveness
// peer_connection_backend_tracks.cpp       senders, receive-only transceivers, received tracks,
//                                          data channels
// peer_connection_backend_negotiation.cpp  offers, descriptions, candidates
// peer_connection_backend_stats.cpp        what getStats adds to webrtcbin's reports
class PeerConnectionBackend {
public:
    PeerConnectionBackend(GstPeerConnection* q, std::shared_ptr<EngineShared> engine, const QVariantMap& configuration);
    ~PeerConnectionBackend();

    PeerConnectionBackend(const PeerConnectionBackend&) = delete;
    PeerConnectionBackend& operator=(const PeerConnectionBackend&) = delete;

    // Lifetime
    bool isClosed() const { return closed; }
    void ensureOpen(const char* operation) const; // throws "<operation>: connection is closed"
    void close();
    QString reportedState() const { return closed ? QStringLiteral("closed") : reported; }
    void setNetworkBlocked(bool blocked);
    void setIncomingLoss(double fraction);
    void setMediaHeld(bool held);

    // Tracks
    std::shared_ptr<RtcRtpSender> addTrack(std::shared_ptr<MediaStreamTrack> track,
                                           std::shared_ptr<MediaStream> stream);
    QList<std::shared_ptr<RtcRtpSender>> senderList() const { return senders; }

    // Negotiation. The webrtcbin calls themselves are awaited by GstPeerConnection; these are the
    // steps around them.
    GstPtr<GstElement> webrtcRef() const { return refGst(webrtc); }
    void prepareOffer(const OfferOptions& options);
    bool hasRemoteOffer() const { return remote && remote->type == "offer"; }
    const std::optional<RtcSessionDescription>& localDescription() const { return local; }
    const std::optional<RtcSessionDescription>& remoteDescription() const { return remote; }
    void localApplied(const RtcSessionDescription& description);
    RtcSessionDescription completeOffer(RtcSessionDescription offer) const;
    RtcSessionDescription completeAnswer(RtcSessionDescription answer) const;
    void prepareRemote(const RtcSessionDescription& description, const SdpSummary& summary);
    void remoteRejected();
    void remoteApplied(const RtcSessionDescription& description, const SdpSummary& summary);
    void addIceCandidate(const RtcIceCandidate& candidate);

    // Data channels, bound again to each rebuilt webrtcbin.
    std::shared_ptr<RtcDataChannel> createDataChannel(const QString& label, int id);
    GstDataChannel* dataChannel(int id) const;

    QList<RtcStatsReport> decorateStats(QList<RtcStatsReport> reports) const;

    // Main thread, posted by webrtcbin's callbacks.
    void onIceCandidate(int mline, const QString& candidate);
    void onIceState(const QString& state);
    void onRemotePad(int mline, const QString& kind, const QString& streamId);
    void onTransportFeedback(const std::vector<TransportPacket>& packets);
    void onPeerIdentityMismatch(const QString& reason);

private:
    enum class RestartSide { Offering, Answering };
    enum class Certificate { processWide, fresh };

    void build(Certificate certificate);
    void teardown();
    void restartTransport(RestartSide side);
    void attachSender(const std::shared_ptr<SenderState>& sender);
    void addReceiveOnly(int mline, const QString& kind);
    int nextMLine() const;
    void chooseMLine(SenderState& state) const;
    HeaderExtensionIds extensionIdsFor(int mline) const;
    void refreshSenderExtensions();
    void enableOpusFecWhereTaken();
    void updateReportedState();
    void requestKeyFrames(bool urgent = false);
    void adaptRepairLatency();
    void addRepairStats(RtcStatsReport& inbound) const;

    GstPeerConnection* q;
    std::shared_ptr<EngineShared> engine;
    IceServerConfig ice;
    GstPtr<GstElement> pipeline;
    GstElement* webrtc = nullptr; // owned by the pipeline
    std::shared_ptr<WebrtcContext> ctx;
    QList<std::shared_ptr<RtcRtpSender>> senders;
    QMap<int, QString> receiveOnly; // m-line → kind of our own receive-only transceivers
    QMap<int, std::shared_ptr<RemoteTrackBackend>> remoteBackends;
    QMap<int, std::shared_ptr<MediaStreamTrack>> remoteTracks;
    QMap<int, std::shared_ptr<GstDataChannel>> dataChannels; // by id
    QMap<QString, std::shared_ptr<MediaStream>> remoteStreams;
    std::optional<RtcSessionDescription> local;
    std::optional<RtcSessionDescription> remote;
    SdpSummary localSummary;
    SdpSummary remoteSummary;
    QString gstState = QStringLiteral("new");
    QString reported = QStringLiteral("new");
    bool closed = false;
    bool answerPending = false; // a remote offer is applied and not yet answered
    bool sendersAwaitRemote = false; // rebuilt as the answering side: senders follow the new offer
    bool blocked = false;
    bool mediaHeld = false;
    quint32 lossPerMille = 0;
    QTimer liveness;
    quint64 feedbackBeforeRebuild = 0; // transport-cc feedback counted by retired webrtcbins
    QString ownFingerprint; // of this webrtcbin's own certificate; empty: webrtcbin's is right
    RtcSessionDescription withOwnFingerprint(RtcSessionDescription description) const;
    // What the path to the peer carries, for our video senders; made at the first feedback,
    // starting from what the senders ask for (a LAN should not start at a fraction of it).
    std::optional<BandwidthEstimator> estimator;
    QMap<quint32, RepairLatency> repairLatency; // by SSRC of received video
};

} // namespace nidora::media
