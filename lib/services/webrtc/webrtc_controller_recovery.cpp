// Connection recovery: the connect timeout, the disconnect debounce and the ICE restart itself.

#include "services/webrtc/webrtc_controller.h"

#include "services/webrtc/webrtc_log.h"

#include <utility>

namespace nidora {

// One timer and one peer id serve all links: arming for another peer replaces the wait that was
// running.
void WebRtcController::armIceConnectTimeout(const QString& peerId)
{
    m_iceConnectPeer = peerId;
    m_iceConnectTimer.start(m_deps.timings.iceConnectTimeout);
}

void WebRtcController::cancelIceConnectTimeout()
{
    m_iceConnectTimer.stop();
}

void WebRtcController::onIceConnectTimeout()
{
    const QString peerId = m_iceConnectPeer;
    const auto link = peer(peerId);
    // The peer may have gone, or a connection come up, since the timer was armed; nothing needs
    // repairing then.
    if (!link || link->connected || m_status == MonitorStatus::connected)
        return;
    qCDebug(lcWebRtc).noquote() << QStringLiteral("ICE[%1]: connect timeout - restarting").arg(peerId);
    setStatus(MonitorStatus::reconnecting);
    notify();
    m_reconnect->arm(QStringLiteral("ice-connect-timeout"));
}

void WebRtcController::scheduleDisconnectReconnect(const QString& reason)
{
    // Each call restarts the wait and replaces the reason, so a series of disconnects ends in one
    // reconnect carrying the last reason.
    m_disconnectReason = reason;
    m_disconnectDebounceTimer.start(m_deps.timings.disconnectDebounce);
}

void WebRtcController::cancelDisconnectDebounce()
{
    m_disconnectDebounceTimer.stop();
}

void WebRtcController::onDisconnectDebounce()
{
    // A link that recovered within the debounce time is left alone.
    if (m_status == MonitorStatus::connected)
        return;
    setStatus(MonitorStatus::reconnecting);
    notify();
    m_reconnect->arm(m_disconnectReason);
}

QCoro::Task<> WebRtcController::performIceRestart()
{
    if (m_disposed)
        co_return;
    if (m_role == DeviceRole::parent) {
        // Joining again makes the relay announce this viewer to the station, which offers anew.
        if (m_pin) {
            const QString room = *m_pin;
            co_await m_signaling->joinRoom(DeviceRole::parent, room);
        }
        co_return;
    }
    auto g = guard();
    QStringList ids;
    for (const auto& link : m_peers)
        ids << link->peerId;
    for (const QString& id : ids) {
        if (const auto link = peer(id); link && std::exchange(link->restartServesNextAttempt, false)
                                          && (link->offerAwaitingAnswer || link->restartUnsettled)) {
            // The viewer's own repair (joining again) came first and got its restart offer: a
            // second one now would cross the first on its way.
            qCDebug(lcWebRtc).noquote() << QStringLiteral("ICE[%1]: the restart offer sent on its re-join serves this attempt").arg(id);
            continue;
        }
        co_await createAndSendOffer(id, true);
        if (!g.alive())
            co_return;
    }
}

} // namespace nidora
