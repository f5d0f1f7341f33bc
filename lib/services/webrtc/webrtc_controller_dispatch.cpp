// Incoming signals: filtering, sender checks and routing to the operation that owns each type.

#include "services/webrtc/webrtc_controller.h"

#include "services/webrtc/webrtc_log.h"

#include <media/rtc_peer_connection.h>

namespace nidora {

using Json = nlohmann::ordered_json;

namespace {

// The pointer leads into the message's payload, so it is valid only as long as the message. A key
// holding JSON null still gives a non-null pointer, which is why callers check the value's type.
const Json* payloadValue(const SignalingMessage& message, const char* key)
{
    if (!message.payload)
        return nullptr;
    const auto it = message.payload->find(key);
    return it == message.payload->end() ? nullptr : &*it;
}

std::optional<QString> payloadText(const SignalingMessage& message, const char* key)
{
    const Json* value = payloadValue(message, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// Strict, unlike payloadBool: the text "true" or the number 1 counts as false here.
bool payloadIsTrue(const SignalingMessage& message, const char* key)
{
    const Json* value = payloadValue(message, key);
    return value && value->is_boolean() && value->get<bool>();
}

// A message without a role matches neither role, so negated checks let it through.
bool fromRoleIs(const SignalingMessage& message, DeviceRole role)
{
    return message.fromRole == name(role);
}

// What a viewer asks of its station; a viewer not let in gets none of it.
bool isViewerRequest(PeerSignalType type)
{
    switch (type) {
    case PeerSignalType::offer:
    case PeerSignalType::answer:
    case PeerSignalType::ice:
    case PeerSignalType::securityArmed:
    case PeerSignalType::videoQuality:
    case PeerSignalType::torch:
    case PeerSignalType::displayMode:
    case PeerSignalType::switchCamera:
    case PeerSignalType::recording:
    case PeerSignalType::recordingParentLocal:
        return true;
    default:
        return false;
    }
}

} // namespace

void WebRtcController::onSignal(const SignalingMessage& message)
{
    if (m_disposed)
        return;
    // A message with an empty room id passes; only a different, named room is refused.
    if (m_pin && !message.roomId.isEmpty() && message.roomId != *m_pin)
        return;
    // Drops this device's own messages, which would otherwise be handled as a remote peer's.
    if (message.fromPeerId && *message.fromPeerId == m_signaling->peerId())
        return;
    if (message.type == PeerSignalType::join || message.type == PeerSignalType::unknown)
        return;
    dispatchSignal(message);
}

// Fire-and-forget: the relay client does not wait for its listeners.
QCoro::Task<> WebRtcController::dispatchSignal(SignalingMessage message)
{
    // The message is taken by value because the coroutine may outlive the listener call that
    // delivered it.
    auto g = guard();
    try {
        co_await handleSignal(message);
    } catch (const std::exception& error) {
        // A failure that only comes from the session having ended meanwhile is no error.
        if (!g.alive())
            co_return;
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Signal handling failed: %1\n  while handling %2 from %3")
                                           .arg(QString::fromUtf8(error.what()), name(message.type),
                                                message.fromPeerId.value_or(QStringLiteral("?")));
        // An exception from a handler ends up here and puts the monitor in the error state,
        // provided the session is still the same one.
        setStatus(MonitorStatus::error);
        notify();
    }
}

QCoro::Task<> WebRtcController::handleSignal(SignalingMessage message)
{
    auto g = guard();
    const bool station = m_role == DeviceRole::baby;
    const std::optional<QString>& from = message.fromPeerId;
    if (station && !fromRoleIs(message, DeviceRole::baby) && isViewerRequest(message.type) && !isAdmittedViewer(from)) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Ignoring %1 from %2: not let in")
                                           .arg(name(message.type), from.value_or(QStringLiteral("?")));
        co_return;
    }
    switch (message.type) {
    case PeerSignalType::ready:
        co_await handleReady(message);
        break;
    case PeerSignalType::hello:
        co_await handleHello(message);
        break;
    case PeerSignalType::admission:
        co_await handleAdmission(message);
        break;
    case PeerSignalType::offer:
        if (!station) {
            if (!isSignalFromBaby(message)) {
                qCDebug(lcWebRtc).noquote() << QStringLiteral("Ignoring offer from non-baby peer %1 (role=%2)")
                                                   .arg(from.value_or(QString()), message.fromRole.value_or(QString()));
                break;
            }
            if (from && !m_babyPeerId)
                m_babyPeerId = from;
            // Let in: no longer waiting for the camera's OK.
            if (m_admission == pairing::AdmissionAnswer::asking) {
                m_admission = pairing::AdmissionAnswer::none;
                notify();
            }
        }
        co_await handleOffer(message);
        break;
    case PeerSignalType::answer:
        if (!station && !isSignalFromBaby(message)) {
            qCDebug(lcWebRtc).noquote() << QStringLiteral("Ignoring answer from non-baby peer %1").arg(from.value_or(QString()));
            break;
        }
        co_await handleAnswer(message);
        break;
    case PeerSignalType::ice:
        if (!station && !isSignalFromBaby(message))
            break;
        co_await handleRemoteIce(message);
        break;
    case PeerSignalType::cryAlert:
        if (!station)
            co_await handleCryAlert(message);
        break;
    case PeerSignalType::securityArmed:
        if (station)
            notify();
        break;
    case PeerSignalType::videoQuality:
        if (station && from) {
            ensurePeer(*from)->requestedQuality = fromName<VideoQuality>(payloadText(message, "quality"));
            co_await applyVideoEncoding(*from);
        }
        break;
    case PeerSignalType::torch:
        if (station && fromRoleIs(message, DeviceRole::parent)) {
            co_await applyTorch(payloadIsTrue(message, "active"), true);
        } else if (!station && fromRoleIs(message, DeviceRole::baby) && isSignalFromBaby(message)) {
            m_torchOn = payloadIsTrue(message, "active");
            notify();
        }
        break;
    case PeerSignalType::displayMode:
        if (station && fromRoleIs(message, DeviceRole::parent)) {
            co_await setDisplayMode(fromName<BabyDisplayMode>(payloadText(message, "mode")), true);
        } else if (!station && fromRoleIs(message, DeviceRole::baby) && isSignalFromBaby(message)) {
            m_displayMode = fromName<BabyDisplayMode>(payloadText(message, "mode"));
            notify();
        }
        break;
    case PeerSignalType::switchCamera:
        if (station && fromRoleIs(message, DeviceRole::parent)) {
            co_await switchCamera();
        } else if (!station && fromRoleIs(message, DeviceRole::baby) && isSignalFromBaby(message)) {
            const Json* front = payloadValue(message, "front");
            if (front && front->is_boolean()) {
                m_frontCamera = front->get<bool>();
                notify();
            }
        }
        break;
    case PeerSignalType::recording:
    case PeerSignalType::recordingParentLocal:
        co_await m_recording->handleSignal(message);
        break;
    case PeerSignalType::hangup:
        co_await handleHangupSignal(message);
        break;
    case PeerSignalType::error:
        setStatus(MonitorStatus::error);
        notify();
        break;
    case PeerSignalType::join:
    case PeerSignalType::unknown:
        break;
    }
    if (g.alive() && m_connectedEntryPending && m_babyPeerId)
        co_await addEventLogEntry(true);
}

QCoro::Task<> WebRtcController::handleReady(SignalingMessage message)
{
    if (m_role == DeviceRole::baby) {
        // Another station's presence is nothing to offer to.
        if (fromRoleIs(message, DeviceRole::baby))
            co_return;
        const std::optional<QString> target = payloadText(message, "parentPeerId") ? payloadText(message, "parentPeerId")
                                                                                   : message.fromPeerId;
        if (!target)
            co_return;
        if (!pairingEnabled()) {
            co_await offerToViewer(*target);
            co_return;
        }
        if (isIdentityFailedViewer(*target))
            co_return;
        // A viewer not let in yet is offered nothing: its hello, the open setting or a person decides.
        const auto action = m_admissions->onReady(*target);
        if (action == pairing::ViewerAdmissions::Action::offer) {
            co_await offerToViewer(*target);
        } else if (const auto* viewer = m_admissions->find(*target); viewer && viewer->state == pairing::AdmissionState::asking) {
            sendAdmissionState(*target, "asking");
        }
        co_return;
    }
    // Another viewer joining the room is not the station.
    if (fromRoleIs(message, DeviceRole::parent))
        co_return;
    const std::optional<QString> station = payloadText(message, "babyPeerId") ? payloadText(message, "babyPeerId")
                                                                              : message.fromPeerId;
    if (!station)
        co_return;
    auto g = guard();
    if (m_babyPeerId && *m_babyPeerId != *station) {
        const auto current = peer(*m_babyPeerId);
        if (current && current->connected) {
            // The station being watched is alive: a second one in the room does not take over.
            qCDebug(lcWebRtc).noquote()
                << QStringLiteral("Ignoring ready from station %1 while connected to %2").arg(*station, *m_babyPeerId);
            co_return;
        }
        // A new station took the room: the old one's connection is dead.
        const QString previous = *m_babyPeerId;
        co_await disposePeer(previous);
        if (!g.alive())
            co_return;
    }
    m_babyPeerId = station;
    if (pairingEnabled())
        co_await sendHello();
    if (g.alive())
        co_await sendQualityPreference();
}

QCoro::Task<> WebRtcController::offerToViewer(QString peerId)
{
    auto g = guard();
    const auto existing = peer(peerId);
    if (existing && (existing->offerAwaitingAnswer || existing->restartUnsettled)) {
        // A re-join while our offer is on its way, or our restart is still connecting: that one
        // answers it.
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Ready from %1: the offer already made answers it").arg(peerId);
    } else {
        // A re-join on a negotiated connection that is down is the viewer's repair: only new ICE
        // credentials (a rebuilt transport) can bring it back.
        const bool repair = existing && !existing->connected && existing->pc && existing->pc->remoteDescription();
        if (repair)
            existing->restartServesNextAttempt = true;
        co_await createAndSendOffer(peerId, repair);
    }
    if (g.alive())
        m_recording->sendStateTo(peerId);
}

QCoro::Task<> WebRtcController::handleHangupSignal(SignalingMessage message)
{
    auto g = guard();
    if (message.fromPeerId) {
        const QString peerId = *message.fromPeerId;
        // A remembered peer hanging up while its proof is due is no way out of proving: the side
        // whose own wait ran out first hangs up, and the other must still record the failed check.
        // (Without a pair there is nothing to prove: a station that never pairs may hang up.)
        if (const auto link = peer(peerId); link && link->pairingExchange && link->pairingExchange->held()
                                            && link->proofTimer && link->proofTimer->isActive()) {
            co_await m_recording->onPeerLeft(peerId);
            if (g.alive())
                co_await failIdentityCheck(link, QStringLiteral("hung up before proving itself"));
            co_return;
        }
        if (m_role == DeviceRole::baby && m_admissions->find(peerId)) {
            m_admissions->remove(peerId);
            notify();
        }
        co_await m_recording->onPeerLeft(peerId);
        if (!g.alive())
            co_return;
        co_await disposePeer(peerId);
        if (!g.alive())
            co_return;
    }
    if (m_peers.empty()) {
        setStatus(MonitorStatus::waitingPeer);
        notify();
    }
}

bool WebRtcController::isSignalFromBaby(const SignalingMessage& message) const
{
    if (fromRoleIs(message, DeviceRole::parent))
        return false;
    // Once the station is known, only it speaks as the station, whatever a message claims.
    if (m_babyPeerId)
        return message.fromPeerId == m_babyPeerId;
    // Before the station is known, a message with no role is accepted as long as it names its
    // sender. Requiring the role here would shut out such messages.
    return fromRoleIs(message, DeviceRole::baby) || message.fromPeerId.has_value();
}

// Not a plain lookup: the choice is stored, so later calls return the same peer and
// isSignalFromBaby starts to hold others to it. A connected link is preferred, otherwise the first
// in the list; with no peers nothing is stored.
std::optional<QString> WebRtcController::resolveBabyPeerId()
{
    if (m_babyPeerId)
        return m_babyPeerId;
    if (m_peers.empty())
        return std::nullopt;
    const auto connected = std::find_if(m_peers.begin(), m_peers.end(), [](const auto& link) { return link->connected; });
    m_babyPeerId = (connected != m_peers.end() ? *connected : m_peers.front())->peerId;
    return m_babyPeerId;
}

} // namespace nidora
