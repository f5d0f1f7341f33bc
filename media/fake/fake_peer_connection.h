#pragma once

#include "media/rtc_peer_connection.h"

#include <QMap>
#include <QPointer>

#include <memory>

namespace nidora::media {

class FakeCapture;
class FakeDataChannel;
class FakeMediaEngine;

// A peer connection that finds its partner by the connection id in the descriptions the two
// exchange; linked once each has applied an offer and an answer, it reports "checking",
// "connected" and "completed", and the partner's tracks. A partner that closes or vanishes, or a blocked link,
// reads as "disconnected" after the engine's disconnect time.
// Each side writes a fingerprint of its own into its descriptions (new with each ICE restart, as
// a rebuilt transport gets a new certificate) and checks no certificate against it: a test that
// rewrites one plays a peer in the middle with DTLS of its own. Data channels of the same id on
// the two sides open together once the link is connected.
class FakePeerConnection final : public RtcPeerConnection, public std::enable_shared_from_this<FakePeerConnection> {
public:
    explicit FakePeerConnection(FakeMediaEngine* engine);
    ~FakePeerConnection() override;

    std::shared_ptr<RtcRtpSender> addTrack(std::shared_ptr<MediaStreamTrack> track,
                                           std::shared_ptr<MediaStream> stream) override;
    QList<std::shared_ptr<RtcRtpSender>> getSenders() const override { return m_senders; }
    QCoro::Task<RtcSessionDescription> createOffer(QVariantMap constraints = {}) override;
    QCoro::Task<RtcSessionDescription> createAnswer(QVariantMap constraints = {}) override;
    QCoro::Task<void> setLocalDescription(RtcSessionDescription description) override;
    QCoro::Task<void> setRemoteDescription(RtcSessionDescription description) override;
    std::optional<RtcSessionDescription> localDescription() const override { return m_local; }
    std::optional<RtcSessionDescription> remoteDescription() const override { return m_remote; }
    QCoro::Task<void> addIceCandidate(RtcIceCandidate candidate) override;
    QCoro::Task<QList<RtcStatsReport>> getStats() override;
    QString iceConnectionState() const override { return m_state; }
    QCoro::Task<void> close() override;
    bool isClosed() const override { return m_closed; }
    void setNetworkBlockedForTesting(bool blocked) override;
    void setIncomingLossForTesting(double) override {}
    std::shared_ptr<RtcDataChannel> createDataChannel(const QString& label, int id) override;
    std::optional<QString> localFingerprint() const override;
    std::optional<QString> remoteFingerprint() const override;
    void setMediaHeld(bool held) override;

    // The engine's frame tick: received pictures follow their senders while the link is up.
    void pumpFrames();

private:
    QString description() const;
    void ensureOpen(const char* operation) const;
    void tryToLink();
    void linkUp();
    void mirrorPartnerTracks();
    void partnerGone();
    void openChannelsLater(int delayMs);
    void channelsDown();
    bool carriesMedia() const;
    void updateReceivedTracks();
    void setState(const QString& state);
    void setStateLater(const QString& state, int delayMs);
    std::shared_ptr<FakePeerConnection> partner() const;

    QPointer<FakeMediaEngine> m_engine;
    const QString m_id;
    QString m_ufrag;
    QString m_fingerprint;
    int m_version = 0;
    QList<std::shared_ptr<RtcRtpSender>> m_senders;
    std::optional<RtcSessionDescription> m_local;
    std::optional<RtcSessionDescription> m_remote;
    QString m_partnerId;
    bool m_linked = false;
    bool m_closed = false;
    bool m_blocked = false;
    bool m_mediaHeld = false;
    bool m_candidateSent = false;
    bool m_restarting = false; // new ICE credentials offered, not yet answered
    QString m_state = QStringLiteral("new");
    quint64 m_disconnectWish = 0; // counts state wishes: a pending disconnect is the latest or void
    // Received tracks, by the sending track's id, and their streams by id.
    QMap<QString, std::pair<std::shared_ptr<MediaStreamTrack>, std::shared_ptr<FakeCapture>>> m_received;
    QMap<QString, std::shared_ptr<MediaStream>> m_receivedStreams;
    QMap<int, std::shared_ptr<FakeDataChannel>> m_channels;
};

} // namespace nidora::media
