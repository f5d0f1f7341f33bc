// The offer/answer/candidate exchange and the connection-state events of each peer.

#include "services/webrtc/webrtc_controller.h"

#include "services/webrtc/ice_config.h"
#include "services/webrtc/webrtc_log.h"

#include <media/media_engine.h>
#include <media/media_stream.h>
#include <media/rtc_peer_connection.h>
#include <media/video_renderer.h>

namespace nidora {

using Json = nlohmann::ordered_json;

namespace {

// Returns a reference into the message, so the message must outlive its use. The handlers take
// their message by value, which keeps it in the coroutine frame across suspensions.
const Json& requirePayload(const SignalingMessage& message)
{
    if (!message.payload)
        throw std::runtime_error("Missing payload in " + name(message.type).toStdString());
    return *message.payload;
}

QString requireText(const Json& payload, const char* key)
{
    // nlohmann's find() returns end() for values that are not objects as well, so a payload that
    // is an array or a bare string ends in the same error as a missing key.
    const auto it = payload.find(key);
    if (it == payload.end() || !it->is_string())
        throw std::runtime_error(std::string("Missing \"") + key + "\" in description");
    return QString::fromStdString(it->get<std::string>());
}

// The lenient counterpart of requireText(): a missing key and a value of the wrong type both give
// nullopt, while an empty string is returned as text.
std::optional<QString> optionalText(const Json& payload, const char* key)
{
    const auto it = payload.find(key);
    if (it == payload.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

media::RtcSessionDescription descriptionFrom(const SignalingMessage& message)
{
    const Json& payload = requirePayload(message);
    return media::RtcSessionDescription{requireText(payload, "sdp"), requireText(payload, "type")};
}

} // namespace

QCoro::Task<> WebRtcController::sendSignal(PeerSignalType type, std::optional<QString> to, std::optional<Json> payload)
{
    // A local of the coroutine, so it stays alive until send() has finished. Without a PIN the
    // room is an empty string, and without a target the message names no particular peer, as the
    // hang-up does.
    SignalingMessage message;
    message.type = type;
    message.roomId = m_pin.value_or(QString());
    message.fromRole = name(m_role);
    message.toPeerId = std::move(to);
    message.payload = std::move(payload);
    co_await m_signaling->send(message);
}

// Swallows and logs send errors, so callers may start it without awaiting. Its arguments are taken
// by value because the caller's variables may be gone by the time the send resumes.
QCoro::Task<> WebRtcController::sendSignalDetached(PeerSignalType type, std::optional<QString> to,
                                                   std::optional<Json> payload)
{
    try {
        co_await sendSignal(type, std::move(to), std::move(payload));
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Send %1 failed: ").arg(name(type)) + QString::fromUtf8(error.what());
    }
}

void WebRtcController::addLocalTracks(PeerLink& link)
{
    // Needs a local stream; both callers test for one first. Naming the stream with each track
    // lets the other side's track event carry it, and a receiver running this code ignores tracks
    // that arrive without a stream.
    for (const auto& track : m_localStream->getTracks())
        link.pc->addTrack(track, m_localStream);
}

void WebRtcController::onLocalIceCandidate(const std::shared_ptr<PeerLink>& link, const media::RtcIceCandidate& candidate)
{
    // An empty candidate marks the end of gathering and carries no address to send.
    if (candidate.candidate.isEmpty())
        return;
    qCDebug(lcWebRtc).noquote() << QStringLiteral("ICE local[%1]: %2").arg(link->peerId, candidate.candidate);
    // While a description is being made and sent, candidates wait in heldLocalIce so that none
    // reaches the peer ahead of the description it belongs to.
    if (link->holdLocalIce)
        link->heldLocalIce.append(candidate);
    else
        sendLocalCandidate(link->peerId, candidate);
}

void WebRtcController::sendLocalCandidate(const QString& peerId, const media::RtcIceCandidate& candidate)
{
    Json payload{{"candidate", candidate.candidate.toStdString()}, {"sdpMid", candidate.sdpMid.toStdString()}};
    // The line index is optional and left out when unknown, since 0 is a valid index and cannot
    // stand for "none". With mid "0" and index 0 the payload has three keys; without an index it
    // has two.
    if (candidate.sdpMLineIndex)
        payload["sdpMLineIndex"] = *candidate.sdpMLineIndex;
    const std::optional<QString> to = peerId;
    std::optional<Json> body = std::move(payload);
    sendSignalDetached(PeerSignalType::ice, to, body);
}

void WebRtcController::releaseHeldLocalIce(const std::shared_ptr<PeerLink>& link)
{
    // The flag drops first, so candidates gathered from now on go straight out. The list is
    // swapped away before sending and sent in the order it was gathered.
    link->holdLocalIce = false;
    const auto held = std::exchange(link->heldLocalIce, {});
    for (const auto& candidate : held)
        sendLocalCandidate(link->peerId, candidate);
}

QCoro::Task<> WebRtcController::publishLocalDescription(std::shared_ptr<PeerLink> link, PeerSignalType type,
                                                        bool iceRestart)
{
    auto g = guard();
    const auto pc = link->pc;
    const QVariantMap constraints = IceConfig::peerConstraints(iceRestart);
    // Setting the local description starts candidate gathering, so the hold has to be on before
    // that. It is lifted after the description was sent, or on an error, so a failed attempt does
    // not leave later candidates stuck. The early returns keep it on, because by then the session
    // or the connection is already gone.
    link->holdLocalIce = true;
    try {
        // Descriptions made while the engine still generates its DTLS certificate lack fingerprints.
        co_await m_deps.engine->certificateReady();
        if (!g.alive() || !isCurrentConnection(link, pc.get()))
            co_return;
        media::RtcSessionDescription description;
        if (type == PeerSignalType::offer)
            description = co_await pc->createOffer(constraints);
        else
            description = co_await pc->createAnswer(constraints);
        if (!g.alive() || !isCurrentConnection(link, pc.get()))
            co_return;
        // This inner catch exists only to log the refused description next to the reason; the
        // error goes on to the outer handler.
        try {
            co_await pc->setLocalDescription(description);
        } catch (const std::exception& error) {
            qCDebug(lcWebRtc).noquote() << QStringLiteral("Local %1 refused: %2\n%3")
                                               .arg(description.type, QString::fromUtf8(error.what()), description.sdp);
            throw;
        }
        if (!g.alive() || !isCurrentConnection(link, pc.get()))
            co_return;
        // Recorded before the send suspends, since the answer can arrive while send() is still
        // waiting and handleAnswer() drops answers nobody waits for.
        if (type == PeerSignalType::offer) {
            link->offerAwaitingAnswer = true;
            link->restartUnsettled = iceRestart;
        }
        const std::optional<QString> to = link->peerId;
        std::optional<Json> payload = Json{{"sdp", description.sdp.toStdString()}, {"type", description.type.toStdString()}};
        // Only a station's offer carries its controls. The viewer reads them from the same payload
        // in handleOffer().
        if (type == PeerSignalType::offer && m_role == DeviceRole::baby)
            (*payload)["controls"] = ownControls().toJson();
        co_await sendSignal(type, to, payload);
    } catch (...) {
        if (g.alive())
            releaseHeldLocalIce(link);
        throw;
    }
    if (g.alive())
        releaseHeldLocalIce(link);
}

QCoro::Task<> WebRtcController::createAndSendOffer(QString peerId, bool iceRestart)
{
    auto g = guard();
    // A re-offer on a live connection (a viewer joining again) leaves ICE as it is, so no
    // "connected" would follow to end a "negotiating" set here.
    const auto existing = peer(peerId);
    // Example: a viewer that is connected joins again, iceRestart is false, so this is true and
    // neither status nor timeout changes. With iceRestart true, or with a peer that is new or not
    // connected, it is false and the full connecting sequence runs.
    const bool renegotiating = !iceRestart && existing && existing->connected;
    if (!renegotiating) {
        setStatus(MonitorStatus::negotiating);
        notify();
    }
    co_await ensureLocalStream();
    if (!g.alive())
        co_return;
    m_localRenderer->setSrcObject(m_localStream);

    const std::shared_ptr<PeerLink> link = ensurePeer(peerId);
    const auto pc = link->pc;
    // From here on a re-join finds the restart under way, though its offer is still being made.
    if (iceRestart)
        link->restartUnsettled = true;
    // Armed before waiting for the turn, so time spent queued behind another negotiation counts
    // towards the limit as well.
    if (!renegotiating)
        armIceConnectTimeout(peerId);
    // Lets one negotiation at a time work on this link; the turn is kept in a local until the
    // coroutine ends. While waiting, the link may have been replaced, hence the check right after.
    const NegotiationGate::Turn turn = co_await link->negotiation->enter();
    if (!g.alive() || !isCurrentConnection(link, pc.get()))
        co_return;
    // Tracks are added once per connection. A re-offer or restart finds the senders in place and
    // keeps them, since adding the same tracks again is an error in WebRTC.
    if (pc->getSenders().isEmpty() && m_localStream)
        addLocalTracks(*link);
    co_await applyVideoEncoding(peerId);
    if (!g.alive() || !isCurrentConnection(link, pc.get()))
        co_return;
    // The restart rebuilds the transport without a remote description: the peer's candidates
    // wait for its answer.
    if (iceRestart)
        link->remoteDescriptionSet = false;
    co_await publishLocalDescription(link, PeerSignalType::offer, iceRestart);
}

QCoro::Task<> WebRtcController::handleOffer(SignalingMessage message)
{
    if (!message.fromPeerId)
        co_return;
    auto g = guard();
    const QString peerId = *message.fromPeerId;
    // Parsed before anything changes, so a malformed offer throws while status, peers and timers
    // are still as they were.
    const media::RtcSessionDescription description = descriptionFrom(message);
    if (m_role == DeviceRole::parent)
        m_stationControls = StationControls::fromPayload(message.payload);
    const auto existing = peer(peerId);
    const bool wasConnected = existing && existing->connected;
    if (!wasConnected) {
        setStatus(MonitorStatus::negotiating);
        notify();
    }
    const std::shared_ptr<PeerLink> link = ensurePeer(peerId);
    const auto pc = link->pc;
    if (!wasConnected)
        armIceConnectTimeout(peerId);
    const NegotiationGate::Turn turn = co_await link->negotiation->enter();
    if (!g.alive() || !isCurrentConnection(link, pc.get()))
        co_return;

    // Candidates that come while a description is applied belong to it, and an ICE restart
    // rebuilds the connection without any: they wait until it is in place.
    link->remoteDescriptionSet = false;
    co_await pc->setRemoteDescription(description);
    if (!g.alive() || !isCurrentConnection(link, pc.get()))
        co_return;
    link->remoteDescriptionSet = true;
    // Flushed after the flag is set, because flushPendingIce() does nothing without it. Candidates
    // that arrive during the flush see the flag and go directly to the connection.
    co_await flushPendingIce(link);
    if (!g.alive() || !isCurrentConnection(link, pc.get()))
        co_return;

    if (m_role == DeviceRole::baby && m_localStream) {
        // Tracks join after the remote offer was applied, so they take the media sections it
        // offers, and before the answer is made, so the answer includes them. The viewer's muted
        // microphone is attached at the same point for the same reason.
        if (pc->getSenders().isEmpty())
            addLocalTracks(*link);
        co_await applyVideoEncoding(peerId);
    } else if (m_role == DeviceRole::parent) {
        co_await attachMutedParentMicToPc(pc);
    }
    if (!g.alive() || !isCurrentConnection(link, pc.get()))
        co_return;
    co_await publishLocalDescription(link, PeerSignalType::answer, false);
}

QCoro::Task<> WebRtcController::handleAnswer(SignalingMessage message)
{
    if (!message.fromPeerId)
        co_return;
    auto g = guard();
    const media::RtcSessionDescription description = descriptionFrom(message);
    const std::shared_ptr<PeerLink> link = ensurePeer(*message.fromPeerId);
    const auto pc = link->pc;
    const NegotiationGate::Turn turn = co_await link->negotiation->enter();
    if (!g.alive() || !isCurrentConnection(link, pc.get()))
        co_return;
    // Two offers in a row (a restart meeting a re-join) are both answered. They carry the same
    // transport, so the first answer settles the connection and the second has nothing to answer.
    if (!link->offerAwaitingAnswer) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Ignoring an answer from %1: no offer waits for one").arg(link->peerId);
        co_return;
    }
    link->remoteDescriptionSet = false; // as for an offer: candidates wait for their description
    co_await pc->setRemoteDescription(description);
    if (!g.alive() || !isCurrentConnection(link, pc.get()))
        co_return;
    link->offerAwaitingAnswer = false;
    link->remoteDescriptionSet = true;
    co_await flushPendingIce(link);
}

QCoro::Task<> WebRtcController::handleRemoteIce(SignalingMessage message)
{
    if (!message.fromPeerId)
        co_return;
    const Json& payload = requirePayload(message);
    media::RtcIceCandidate candidate;
    candidate.candidate = optionalText(payload, "candidate").value_or(QString());
    candidate.sdpMid = optionalText(payload, "sdpMid").value_or(QString());
    if (const auto index = payloadInt(payload.contains("sdpMLineIndex") ? &payload["sdpMLineIndex"] : nullptr))
        candidate.sdpMLineIndex = int(*index);

    // A candidate can overtake the offer it belongs to. Creating the link here gives it a place to
    // wait, and handleOffer() later picks up the same link.
    const std::shared_ptr<PeerLink> link = ensurePeer(*message.fromPeerId);
    if (!link->remoteDescriptionSet || !link->pc) {
        link->pendingIce.append(candidate);
        qCDebug(lcWebRtc).noquote()
            << QStringLiteral("ICE remote[%1]: buffered (%2)").arg(link->peerId).arg(link->pendingIce.size());
        co_return;
    }
    qCDebug(lcWebRtc).noquote() << QStringLiteral("ICE remote[%1]: %2").arg(link->peerId, candidate.candidate);
    const auto pc = link->pc;
    // One unusable candidate is logged and skipped; others may still connect the peers.
    try {
        co_await pc->addIceCandidate(candidate);
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("ICE addCandidate failed: ") + QString::fromUtf8(error.what());
    }
}

QCoro::Task<> WebRtcController::flushPendingIce(std::shared_ptr<PeerLink> link)
{
    if (!link->pc || !link->remoteDescriptionSet)
        co_return;
    const auto pc = link->pc;
    // The list is swapped out before the first suspension, so the loop never walks a list that
    // handleRemoteIce() could append to at the same time.
    const auto pending = std::exchange(link->pendingIce, {});
    for (const auto& candidate : pending) {
        try {
            co_await pc->addIceCandidate(candidate);
        } catch (const std::exception& error) {
            qCDebug(lcWebRtc).noquote() << QStringLiteral("ICE flush failed: ") + QString::fromUtf8(error.what());
        }
    }
}

void WebRtcController::onIceConnectionState(const std::shared_ptr<PeerLink>& link, const QString& state)
{
    qCDebug(lcWebRtc).noquote() << QStringLiteral("ICE[%1]: %2").arg(link->peerId, state);
    // ICE may report "connected" and then "completed" for one connection, so this branch can run
    // twice and its steps have to bear repeating.
    if (state == QLatin1String("connected") || state == QLatin1String("completed")) {
        cancelDisconnectDebounce();
        cancelIceConnectTimeout();
        link->connected = true;
        link->restartUnsettled = false;
        onPairingIceConnected(link);
        m_stationQuiet = false;
        setStatus(MonitorStatus::connected);
        m_reconnect->disarm();
        const auto pc = link->pc;
        refreshSelectedCandidate(pc, 0);
        // The delayed recheck cannot be cancelled, so it compares the epoch it was started in.
        // After a hang-up the numbers differ and it does nothing, even if a new session is already
        // connected.
        const quint64 epoch = m_epoch;
        QTimer::singleShot(m_deps.timings.pathRecheck, this, [this, pc, epoch] {
            if (epoch == m_epoch && m_status == MonitorStatus::connected && m_connectionPath.isEmpty())
                refreshSelectedCandidate(pc, 0);
        });
        if (m_role == DeviceRole::baby)
            applyVideoEncoding(link->peerId); // catches its own failures
        else
            [](WebRtcController* self) -> QCoro::Task<> {
                try {
                    co_await self->sendQualityPreference();
                } catch (const std::exception& error) {
                    qCDebug(lcWebRtc).noquote() << QStringLiteral("Quality preference failed: ") + QString::fromUtf8(error.what());
                }
            }(this);
        notify();
    } else if (state == QLatin1String("failed")) {
        cancelDisconnectDebounce();
        link->connected = false;
        onStationFailed();
        link->restartUnsettled = false;
        setStatus(MonitorStatus::reconnecting);
        m_recording->onLinkLost();
        notify();
        // "failed" arms the reconnect at once, while "disconnected" below goes through a debounce
        // first, because ICE often recovers from it without help. The debounce is cancelled above
        // so that the two do not both start a restart.
        m_reconnect->arm(state);
    } else if (state == QLatin1String("disconnected")) {
        link->connected = false;
        m_recording->onLinkLost();
        onStationQuiet();
        scheduleDisconnectReconnect(state);
    } else if (state == QLatin1String("checking")) {
        armIceConnectTimeout(link->peerId);
    }
}

} // namespace nidora
