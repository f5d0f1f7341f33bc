#pragma once

#include "models/video_quality.h"
#include "services/pairing/pair_verification.h"
#include "services/pairing/pairing_exchange.h"
#include "services/webrtc/negotiation_gate.h"

#include <QPointer>
#include <QTimer>
#include <QString>

#include <media/rtc_ice_candidate.h>
#include <media/video_renderer.h>

#include <memory>
#include <optional>

namespace nidora::media {
class RtcDataChannel;
class RtcPeerConnection;
class VideoRenderer;
} // namespace nidora::media

namespace nidora {

// What a controller knows of one remote device: its connection and where the exchange stands.
struct PeerLink
{
    explicit PeerLink(QString id)
        : peerId(std::move(id))
    {
    }

    const QString peerId;
    std::shared_ptr<media::RtcPeerConnection> pc;
    QPointer<media::VideoRenderer> renderer; // viewer: the controller's remote renderer
    bool connected = false; // ICE connected or completed, and not failed or disconnected since
    bool remoteDescriptionSet = false;
    QList<media::RtcIceCandidate> pendingIce; // remote candidates that came before the description
    std::optional<VideoQuality> requestedQuality; // station: what this viewer asked for
    // Our own candidates wait while our description is on its way, so the relay never hands
    // the other side a candidate before the description it belongs to.
    bool holdLocalIce = false;
    QList<media::RtcIceCandidate> heldLocalIce;
    // Offers, answers and their steps on this connection, one at a time.
    std::unique_ptr<NegotiationGate> negotiation = std::make_unique<NegotiationGate>();
    // An offer of ours is set and sent, and no answer has been taken since.
    bool offerAwaitingAnswer = false;
    // Our latest offer restarts ICE, and ICE has neither connected nor failed since.
    bool restartUnsettled = false;
    // That restart answered the viewer's re-join: the station's next repair attempt takes it as
    // its own instead of sending a second offer beside it.
    bool restartServesNextAttempt = false;

    // Pairing on this connection: how far the other side is proved, and the code both screens
    // show while a new pair is made.
    pairing::PairVerification verification = pairing::PairVerification::none;
    QString pairingCode;
    std::shared_ptr<media::RtcDataChannel> pairingChannel;
    // None where the other side does not take part (a station's plain-protocol viewer).
    std::unique_ptr<pairing::PairingExchange> pairingExchange;
    // The other side's part is due by its timeout.
    std::unique_ptr<QTimer> proofTimer;
};

} // namespace nidora
