#pragma once

#include "media/rtc_data_channel.h"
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

class MediaStream;
class MediaStreamTrack;
class RtcRtpSender;

// A peer connection. Events are emitted on the Qt main thread.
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
    using QObject::QObject;

    virtual std::shared_ptr<RtcRtpSender> addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                   std::shared_ptr<MediaStream> stream) = 0;
    virtual QList<std::shared_ptr<RtcRtpSender>> getSenders() const = 0;

    virtual QCoro::Task<RtcSessionDescription> createOffer(QVariantMap constraints = {}) = 0;
    virtual QCoro::Task<RtcSessionDescription> createAnswer(QVariantMap constraints = {}) = 0;
    virtual QCoro::Task<void> setLocalDescription(RtcSessionDescription description) = 0;
    virtual QCoro::Task<void> setRemoteDescription(RtcSessionDescription description) = 0;
    virtual std::optional<RtcSessionDescription> localDescription() const = 0;
    virtual std::optional<RtcSessionDescription> remoteDescription() const = 0;

    // An empty candidate (end of candidates) is accepted and ignored.
    virtual QCoro::Task<void> addIceCandidate(RtcIceCandidate candidate) = 0;
    virtual QCoro::Task<QList<RtcStatsReport>> getStats() = 0;

    // "new", "checking", "connected", "completed", "disconnected", "failed", "closed".
    virtual QString iceConnectionState() const = 0;
    virtual QCoro::Task<void> close() = 0;
    virtual bool isClosed() const = 0;

    // A negotiated data channel (see RtcDataChannel); create it before the first offer or answer.
    // A label or id that is already taken throws.
    virtual std::shared_ptr<RtcDataChannel> createDataChannel(const QString& label, int id) = 0;
    // The SHA-256 fingerprint ("AB:CD:...") of this side's DTLS certificate, from the local
    // description, and of the peer's, from the remote one (the certificate the peer presents is
    // checked against it); nullopt while there is no such description.
    virtual std::optional<QString> localFingerprint() const = 0;
    virtual std::optional<QString> remoteFingerprint() const = 0;
    // While held, no media goes out and none is delivered to received tracks, in both
    // directions; ICE, DTLS, data channels and RTCP reports go on, so neither side takes the
    // pause for a lost peer. Not held unless asked.
    virtual void setMediaHeld(bool held) = 0;

    // Tests and demos: drop every packet in and out of this connection, as if the network
    // between the peers were cut (ICE keeps its own checks going).
    virtual void setNetworkBlockedForTesting(bool blocked) = 0;
    // Tests: drop this share (0..1) of the packets arriving at this connection, from the next one
    // on, as a lossy network would.
    virtual void setIncomingLossForTesting(double fraction) = 0;

signals:
    void iceCandidate(nidora::media::RtcIceCandidate candidate);
    void iceConnectionStateChanged(QString state);
    void track(std::shared_ptr<nidora::media::MediaStreamTrack> track,
               QList<std::shared_ptr<nidora::media::MediaStream>> streams);
    // The peer's DTLS certificate is not the one the remote description's "a=fingerprint"
    // names: someone between the peers rewrote the signaling. The connection carries no media
    // from then on and reports "failed"; `reason` is for logs.
    void peerIdentityFailed(QString reason);
};

} // namespace nidora::media
