/*
 * Declares the RtcPeerConnection implementation whose work is done by a PeerConnectionBackend it
 * owns alone. Public task methods that take an argument they use pass it to a private Impl
 * coroutine, and the backend gets friend access to call back into the connection.
 */
#pragma once

#include "media/rtc_peer_connection.h"

namespace nidora::media {

// Forward declarations suffice here and keep the backend's headers away from users of this class.
class EngineShared;
class PeerConnectionBackend;

// A peer connection over webrtcbin.
class GstPeerConnection final : public RtcPeerConnection {
public:
    GstPeerConnection(std::shared_ptr<EngineShared> engine, const QVariantMap& configuration);
    // Defined in the .cpp, where PeerConnectionBackend is complete; unique_ptr cannot delete an
    // incomplete type.
    ~GstPeerConnection() override;

    std::shared_ptr<RtcRtpSender> addTrack(std::shared_ptr<MediaStreamTrack> track,
                                           std::shared_ptr<MediaStream> stream) override;
    QList<std::shared_ptr<RtcRtpSender>> getSenders() const override;
    QCoro::Task<RtcSessionDescription> createOffer(QVariantMap constraints = {}) override;
    // Has no Impl twin because the constraints are not used.
    QCoro::Task<RtcSessionDescription> createAnswer(QVariantMap constraints = {}) override;
    QCoro::Task<void> setLocalDescription(RtcSessionDescription description) override;
    QCoro::Task<void> setRemoteDescription(RtcSessionDescription description) override;
    std::optional<RtcSessionDescription> localDescription() const override;
    std::optional<RtcSessionDescription> remoteDescription() const override;
    QCoro::Task<void> addIceCandidate(RtcIceCandidate candidate) override;
    QCoro::Task<QList<RtcStatsReport>> getStats() override;
    QString iceConnectionState() const override;
    QCoro::Task<void> close() override;
    bool isClosed() const override;
    void setNetworkBlockedForTesting(bool blocked) override;
    void setIncomingLossForTesting(double fraction) override;
    std::shared_ptr<RtcDataChannel> createDataChannel(const QString& label, int id) override;
    std::optional<QString> localFingerprint() const override;
    std::optional<QString> remoteFingerprint() const override;
    void setMediaHeld(bool held) override;

private:
    // Each takes its parameter by value, so the coroutine frame owns a copy that lasts across
    // suspensions.
    QCoro::Task<RtcSessionDescription> createOfferImpl(QVariantMap constraints);
    QCoro::Task<void> setLocalDescriptionImpl(RtcSessionDescription description);
    QCoro::Task<void> setRemoteDescriptionImpl(RtcSessionDescription description);
    QCoro::Task<void> addIceCandidateImpl(RtcIceCandidate candidate);

    friend class PeerConnectionBackend;
    // Destroyed with this object, so code resuming after an await must check that the connection
    // still exists first.
    std::unique_ptr<PeerConnectionBackend> d;
};

} // namespace nidora::media
