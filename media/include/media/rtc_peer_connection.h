#pragma once

#include "media/rtc_ice_candidate.h"
#include "media/rtc_session_description.h"
#include "media/rtc_stats_report.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace nidora::media {

class MediaEngine;
class MediaStream;
class MediaStreamTrack;
class RtcRtpSender;
class PeerConnectionBackend;

// A peer connection over webrtcbin. Events are emitted on the Qt main thread.
//
// Constraints maps of createOffer/createAnswer: {"mandatory": {"OfferToReceiveAudio": bool,
// "OfferToReceiveVideo": bool, "IceRestart": bool}, "optional": [...]} (flat keys accepted too).
// OfferToReceiveAudio on an offer that sends audio adds a dedicated receive-only audio m-line:
// the answerer's microphone goes there (talk-back), which keeps later re-offers working.
// IceRestart rebuilds the transport with new ICE credentials; the answerer notices the new
// credentials in the offer and rebuilds its own.
class RtcPeerConnection : public QObject {
    Q_OBJECT
public:
    RtcPeerConnection(MediaEngine* engine, const QVariantMap& configuration);
    ~RtcPeerConnection() override;

    std::shared_ptr<RtcRtpSender> addTrack(std::shared_ptr<MediaStreamTrack> track,
                                           std::shared_ptr<MediaStream> stream);
    QList<std::shared_ptr<RtcRtpSender>> getSenders() const;

    QCoro::Task<RtcSessionDescription> createOffer(QVariantMap constraints = {});
    QCoro::Task<RtcSessionDescription> createAnswer(QVariantMap constraints = {});
    QCoro::Task<void> setLocalDescription(RtcSessionDescription description);
    QCoro::Task<void> setRemoteDescription(RtcSessionDescription description);
    std::optional<RtcSessionDescription> localDescription() const;
    std::optional<RtcSessionDescription> remoteDescription() const;

    // An empty candidate (end of candidates) is accepted and ignored.
    QCoro::Task<void> addIceCandidate(RtcIceCandidate candidate);

    QCoro::Task<QList<RtcStatsReport>> getStats();

    // "new", "checking", "connected", "completed", "disconnected", "failed", "closed".
    QString iceConnectionState() const;

    QCoro::Task<void> close();
    bool isClosed() const;

    // Tests and demos: drop every packet in and out of this connection, as if the network
    // between the peers were cut (ICE keeps its own checks going).
    void setNetworkBlockedForTesting(bool blocked);
    // Tests: drop this share (0..1) of the packets arriving at this connection, from the next one
    // on, as a lossy network would.
    void setIncomingLossForTesting(double fraction);

signals:
    void iceCandidate(nidora::media::RtcIceCandidate candidate);
    void iceConnectionStateChanged(QString state);
    void track(std::shared_ptr<nidora::media::MediaStreamTrack> track,
               QList<std::shared_ptr<nidora::media::MediaStream>> streams);

private:
    QCoro::Task<RtcSessionDescription> createOfferImpl(QVariantMap constraints);
    QCoro::Task<void> setLocalDescriptionImpl(RtcSessionDescription description);
    QCoro::Task<void> setRemoteDescriptionImpl(RtcSessionDescription description);
    QCoro::Task<void> addIceCandidateImpl(RtcIceCandidate candidate);

    friend class PeerConnectionBackend;
    std::unique_ptr<PeerConnectionBackend> d;
};

} // namespace nidora::media
