// Construction, session start, local capture, peer records, hang-up and disposal.

#include "services/webrtc/webrtc_controller.h"

#include "platform/app_platform.h"
#include "services/pairing/camera_pairs.h"
#include "services/pairing/remembered_viewers.h"
#include "services/pairing/remembered_viewers_model.h"
#include "services/push/push_notification_service.h"
#include "platform/method_channel_registry.h"
#include "services/recording/local_recording_service.h"
#include "services/security/event_log_service.h"
#include "services/security/security_mode_service.h"
#include "services/settings/settings_service.h"
#include "services/torch/system_torch.h"
#include "services/webrtc/ice_config.h"
#include "services/webrtc/webrtc_log.h"

#include <media/media_engine.h>
#include <media/media_stream.h>
#include <media/media_stream_track.h>
#include <media/rtc_peer_connection.h>
#include <media/video_renderer.h>

#include <QRandomGenerator>

// The negotiation and pairing code logs through this same category, so one filter rule turns the
// whole controller's debug output on or off.
Q_LOGGING_CATEGORY(lcWebRtc, "nidora.webrtc")

namespace nidora {

WebRtcController::Dependencies WebRtcController::defaultDependencies(media::MediaEngine& engine)
{
    // Function-local static, because the returned struct keeps only its address: the torch has to
    // live as long as any controller built from these defaults.
    static SystemTorch systemTorch; // no platform torch channel on the desktop
    Dependencies dependencies;
    dependencies.engine = &engine;
    dependencies.settings = &SettingsService::instance();
    dependencies.eventLog = &EventLogService::instance();
    dependencies.systemTorch = &systemTorch;
    dependencies.securityMode = &SecurityModeService::instance();
    dependencies.push = &PushNotificationService::instance();
    dependencies.signaling = SignalingService::defaultOptions();
    dependencies.isDesktopViewer = &AppPlatform::isDesktopViewer;
    dependencies.desktopRecorder =
        MethodChannelRegistry::instance().channel(MethodChannelRegistry::desktopRecorderChannelName());
    return dependencies;
}

// C++ initialises members in declaration order, not in the order written here. m_motionDetector
// reads the dependencies parameter, so it has to come before m_deps moves that parameter away.
// m_signaling and m_reconnect read m_deps instead, so they have to come after it. Reordering these
// fields in the header can break either side.
WebRtcController::WebRtcController(DeviceRole role, std::optional<QString> displayName, Dependencies dependencies,
                                   QObject* parent)
    : QObject(parent)
    , m_motionDetector(dependencies.timings.security.motion)
    , m_role(role)
    , m_displayName(std::move(displayName))
    , m_deps(std::move(dependencies))
    , m_signaling(std::make_unique<SignalingService>(m_deps.signaling))
    , m_localRenderer(new media::VideoRenderer(this))
    , m_remoteRenderer(new media::VideoRenderer(this))
    , m_reconnect(std::make_unique<ReconnectionManager>([this] { return performIceRestart(); },
                                                        m_deps.timings.reconnect))
{
    // Q_ASSERT vanishes in builds without assertions, so a caller that fills Dependencies by hand
    // must set at least these three pointers itself.
    Q_ASSERT(m_deps.engine && m_deps.settings && m_deps.eventLog);
    for (QTimer* timer : {&m_disconnectDebounceTimer, &m_iceConnectTimer, &m_torchAutoOffTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    QObject::connect(&m_iceConnectTimer, &QTimer::timeout, this, &WebRtcController::onIceConnectTimeout);
    QObject::connect(&m_disconnectDebounceTimer, &QTimer::timeout, this, &WebRtcController::onDisconnectDebounce);
    QObject::connect(&m_torchAutoOffTimer, &QTimer::timeout, this, [this] {
        // The coroutine lambda captures nothing and takes the controller as a parameter.
        // Parameters are copied into the coroutine frame, while captures would live in the
        // temporary lambda and be gone after the first suspension. Nobody awaits the task, so it
        // has to catch its own exceptions.
        [](WebRtcController* self) -> QCoro::Task<> {
            try {
                co_await self->applyTorch(false, true);
            } catch (const std::exception& error) {
                qCDebug(lcWebRtc).noquote() << QStringLiteral("Torch auto-off failed: ") + QString::fromUtf8(error.what());
            }
        }(this);
    });
    setUpSecurity();
    initRecording();
    initPairing();
    // The listener id and the settings connection are kept because dispose() needs both to unhook
    // the controller from objects that may outlive its session.
    m_signalListener = m_signaling->addListener([this](const SignalingMessage& message) { onSignal(message); });
    m_settingsConnection =
        QObject::connect(m_deps.settings, &SettingsService::changed, this, &WebRtcController::onSettingsChanged);
}

WebRtcController::~WebRtcController()
{
    if (!m_disposed)
        dispose();
}

QString WebRtcController::newPin()
{
    QString pin;
    // Digits are drawn one by one and joined as text, so leading zeros survive: draws of 0, 0, 4,
    // 2, 1, 7 give "004217", where a number would shrink to 4217. The PIN also names the signaling
    // room, so the six characters must stay exact.
    for (int i = 0; i < 6; ++i)
        pin += QChar(u'0' + QRandomGenerator::system()->bounded(10));
    return pin;
}

int WebRtcController::connectedParents() const
{
    return int(std::count_if(m_peers.begin(), m_peers.end(), [](const auto& link) { return link->connected; }));
}

// Linear search by id; returns null for an unknown peer. The shared pointer lets a coroutine keep
// using the link across a suspension even when disposePeer() has taken it out of m_peers
// meanwhile.
std::shared_ptr<PeerLink> WebRtcController::peer(const QString& peerId) const
{
    const auto it = std::find_if(m_peers.begin(), m_peers.end(), [&](const auto& link) { return link->peerId == peerId; });
    return it == m_peers.end() ? nullptr : *it;
}

// The status is stored before the security hook runs, since the hook gets no argument and can
// learn the new value only from the controller. No change signal is emitted here: callers finish
// their other updates and then call notify() once.
void WebRtcController::setStatus(MonitorStatus status)
{
    m_status = status;
    onStatusForSecurity();
}

void WebRtcController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

QCoro::Task<> WebRtcController::initRenderers()
{
    auto g = guard();
    co_await m_localRenderer->initialize();
    if (!g.alive())
        co_return;
    co_await m_remoteRenderer->initialize();
}

QCoro::Task<> WebRtcController::startSession(std::optional<QString> existingPin)
{
    // Each co_await below can resume after a hang-up or disposal, so the guard is asked before any
    // member is touched again.
    auto g = guard();
    m_pin = existingPin ? *existingPin : newPin();
    // hangUp() leaves the refusal and the failed-identity marks in place so the screen can still
    // explain why the session ended. They are cleared here, when a person starts the next attempt,
    // which also lets viewers that failed their check say hello again.
    m_admission = pairing::AdmissionAnswer::none;
    m_stationIdentityFailed = false;
    m_stationVerification = pairing::PairVerification::none;
    m_stationPairingCode.clear();
    m_askedThisAttempt = false;
    m_stationMediaHeld = false;
    m_identityFailedViewers.clear();
    if (m_role == DeviceRole::baby && pairingEnabled())
        m_admissionTimer.start();
    setStatus(MonitorStatus::waitingPeer);
    // A station logs "connected" once it is in the room and capturing, further down. A viewer has
    // only joined a room by then, so its entry is marked as pending instead.
    m_connectedEntryPending = m_role == DeviceRole::parent;
    notify();

    co_await m_signaling->connect();
    if (!g.alive())
        co_return;
    // A copy, because hangUp() resets m_pin and may do so while the join is still waiting.
    const QString room = *m_pin;
    co_await m_signaling->joinRoom(m_role, room);
    if (!g.alive())
        co_return;

    if (m_role == DeviceRole::baby) {
        co_await ensureLocalStream();
        if (!g.alive())
            co_return;
        m_localRenderer->setSrcObject(m_localStream);
        startSecurityPolls();
        co_await addEventLogEntry(true);
    }
    if (g.alive())
        notify();
}

QCoro::Task<> WebRtcController::addEventLogEntry(bool connected)
{
    m_connectedEntryPending = false;
    // Keeps the history in pairs: a "disconnected" entry is written only if a "connected" one went
    // before it. Hanging up before any connection finds the flag false and writes nothing. After a
    // logged connection the first hang-up reads true and clears it, so a second hang-up writes
    // nothing again.
    if (!connected && !std::exchange(m_connectedEntryLogged, false))
        co_return;
    m_connectedEntryLogged = connected;
    // Label and PIN are taken before the write suspends, so the entry describes the session it was
    // called for. hangUp() relies on this order too and resets m_pin only after this call.
    const std::optional<QString> label = m_displayName;
    const std::optional<QString> pin = m_pin;
    try {
        co_await m_deps.eventLog->add(connected ? EventKind::connected : EventKind::disconnected, label, pin);
    } catch (const std::exception& error) {
        // The history is a convenience; a full disk must not end a live session.
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Event log failed: ") + QString::fromUtf8(error.what());
    }
}

QCoro::Task<> WebRtcController::ensureLocalStream()
{
    // Idempotent: one capture serves all viewers, and every new offer calls this again. A capture
    // failure is not caught here and reaches the caller.
    if (m_localStream)
        co_return;
    auto g = guard();
    const QVariantMap constraints = IceConfig::mediaConstraintsBaby(m_deps.settings->videoQuality());
    std::shared_ptr<media::MediaStream> stream = co_await m_deps.engine->getUserMedia(constraints);
    if (!g.alive() || m_localStream) {
        // Hung up meanwhile, or a concurrent caller captured first.
        stream->dispose();
        co_return;
    }
    m_localStream = std::move(stream);
}

std::shared_ptr<PeerLink> WebRtcController::ensurePeer(const QString& peerId)
{
    std::shared_ptr<PeerLink> link = peer(peerId);
    // A link that already has a connection is returned untouched, so callers may ask repeatedly.
    // Only a new or connectionless link gets a connection, its event handlers and its pairing
    // state, in that order and before the caller makes or applies a description on it.
    if (link && link->pc)
        return link;
    if (!link) {
        link = std::make_shared<PeerLink>(peerId);
        m_peers.push_back(link);
    }
    if (m_role == DeviceRole::parent && !link->renderer)
        link->renderer = m_remoteRenderer;
    link->pc = m_deps.engine->openPeerConnection(IceConfig::configuration(*m_deps.settings));
    attachPeerEvents(link);
    setUpPairing(link);
    return link;
}

bool WebRtcController::isCurrentConnection(const std::shared_ptr<PeerLink>& link, const media::RtcPeerConnection* pc) const
{
    // Three things can make a callback or a resumed coroutine stale: the controller was disposed,
    // the link got another connection, or m_peers now holds a different link, or none, under the
    // same id. Negotiation code repeats this check after its suspensions.
    return !m_disposed && link->pc.get() == pc && peer(link->peerId) == link;
}

void WebRtcController::attachPeerEvents(const std::shared_ptr<PeerLink>& link)
{
    media::RtcPeerConnection* pc = link->pc.get();
    // The link owns the connection and the connection stores these handlers. A shared pointer
    // captured here would close that circle and keep both alive for good. The raw pc is used only
    // for comparison in isCurrentConnection().
    std::weak_ptr<PeerLink> weak = link;
    QObject::connect(pc, &media::RtcPeerConnection::iceCandidate, this, [this, weak, pc](media::RtcIceCandidate candidate) {
        const auto link = weak.lock();
        if (link && isCurrentConnection(link, pc))
            onLocalIceCandidate(link, candidate);
    });
    QObject::connect(pc, &media::RtcPeerConnection::iceConnectionStateChanged, this, [this, weak, pc](QString state) {
        const auto link = weak.lock();
        if (link && isCurrentConnection(link, pc))
            onIceConnectionState(link, state);
    });
    // The engine reports "failed" too, which ends the link as any failure does.
    QObject::connect(pc, &media::RtcPeerConnection::peerIdentityFailed, this, [this, weak, pc](QString reason) {
        const auto link = weak.lock();
        if (!link)
            return;
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Peer identity check failed: ") + reason;
        // A connection that had a pair to prove fails its identity check with it.
        if (isCurrentConnection(link, pc) && link->pairingExchange && link->pairingExchange->held()
            && link->verification != pairing::PairVerification::failed)
            failIdentityCheck(link, QStringLiteral("the DTLS certificate is not the one the description names"));
    });
    QObject::connect(pc, &media::RtcPeerConnection::track, this,
                     [this, weak, pc](std::shared_ptr<media::MediaStreamTrack>, QList<std::shared_ptr<media::MediaStream>> streams) {
                         const auto link = weak.lock();
                         if (link && isCurrentConnection(link, pc) && !streams.isEmpty())
                             onRemoteStream(streams.first());
                     });
}

void WebRtcController::onRemoteStream(const std::shared_ptr<media::MediaStream>& stream)
{
    if (!stream)
        return;
    if (m_role == DeviceRole::parent) {
        // The hold goes onto the tracks before the renderer gets the stream. The other way round,
        // a station still proving itself could be seen or heard for a moment.
        applyStationMediaHold(stream);
        if (!stream->getVideoTracks().isEmpty())
            m_remoteRenderer->setSrcObject(stream);
    } else {
        const auto audio = stream->getAudioTracks();
        for (const auto& track : audio)
            track->setEnabled(true);
        if (!audio.isEmpty())
            m_remoteRenderer->setSrcObject(stream);
        // On the station, sound from the viewer has priority. A stream with video only is attached
        // when the renderer has nothing yet, so it cannot push out a stream that carries the
        // viewer's voice.
        if (!stream->getVideoTracks().isEmpty() && !m_remoteRenderer->srcObject())
            m_remoteRenderer->setSrcObject(stream);
    }
    notify();
}

QCoro::Task<> WebRtcController::disposePeer(QString peerId)
{
    const std::shared_ptr<PeerLink> link = peer(peerId);
    if (!link)
        co_return;
    // Removed before the first suspension, so coroutines still working on this link fail
    // isCurrentConnection() and stop while the connection closes.
    m_peers.erase(std::find(m_peers.begin(), m_peers.end(), link));
    link->pendingIce.clear();
    link->remoteDescriptionSet = false;
    // A station that left is no longer the station: the next one to join is accepted afresh.
    if (m_babyPeerId == peerId)
        m_babyPeerId.reset();
    if (const auto pc = link->pc) {
        // Handlers are cut before close(), so the state changes that closing causes are not taken
        // for a lost link that needs a reconnect.
        QObject::disconnect(pc.get(), nullptr, this, nullptr);
        co_await pc->close();
    }
}

std::vector<std::shared_ptr<media::RtcPeerConnection>> WebRtcController::detachAllPeers()
{
    std::vector<std::shared_ptr<media::RtcPeerConnection>> connections;
    // m_peers is emptied at once and the work stays synchronous, so dispose() can use it without
    // waiting. The returned vector keeps the connections alive until closeConnections() has closed
    // them.
    const auto links = std::exchange(m_peers, {});
    for (const auto& link : links) {
        link->pendingIce.clear();
        link->remoteDescriptionSet = false;
        if (link->pc) {
            QObject::disconnect(link->pc.get(), nullptr, this, nullptr);
            connections.push_back(link->pc);
        }
    }
    for (auto* stream : {&m_localStream, &m_parentMicStream}) {
        if (*stream)
            (*stream)->dispose();
        // An empty pointer is what makes ensureLocalStream() capture again in the next session; a
        // disposed stream left here would be reused.
        stream->reset();
    }
    m_parentMicNegotiated = false;
    m_desktopMicMuteModeSet = false;
    m_talking = false;
    m_connectionPath.clear();
    m_localRenderer->setSrcObject(nullptr);
    m_remoteRenderer->setSrcObject(nullptr);
    return connections;
}

QCoro::Task<> WebRtcController::closeConnections(std::vector<std::shared_ptr<media::RtcPeerConnection>> connections)
{
    // Connections close one after another, and a failure is caught inside the loop so that the
    // remaining ones still get closed. The vector is taken by value because dispose() starts this
    // without awaiting it.
    for (const auto& pc : connections) {
        try {
            co_await pc->close();
        } catch (const std::exception& error) {
            qCDebug(lcWebRtc).noquote() << QStringLiteral("Close failed: ") + QString::fromUtf8(error.what());
        }
    }
}

QCoro::Task<> WebRtcController::closeAllPeers()
{
    auto connections = detachAllPeers();
    co_await closeConnections(std::move(connections));
}

QCoro::Task<> WebRtcController::hangUp()
{
    // Coroutines still waiting for the old session stop at their next resumption.
    ++m_epoch;
    // Taken after the increment. A guard from before it would belong to the old session, and this
    // coroutine would stop at its own first check.
    auto g = guard();
    m_reconnect->disarm();
    stopSecurityPolls();
    disposePairing();
    // A pending debounce or connect timeout would otherwise restart the session just closed.
    cancelDisconnectDebounce();
    cancelIceConnectTimeout();

    try {
        // Sent first, while the room is still joined and m_pin still holds its name. A failed send
        // is only logged, because the local side must close either way.
        co_await sendSignal(PeerSignalType::hangup, std::nullopt, std::nullopt);
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Hangup signal failed: ") + QString::fromUtf8(error.what());
    }
    if (!g.alive())
        co_return;
    // The recording ends before closeAllPeers() disposes the streams.
    co_await m_recording->stopForHangUp();
    if (!g.alive())
        co_return;

    co_await closeAllPeers();
    if (!g.alive())
        co_return;
    co_await m_signaling->disconnect();
    if (!g.alive())
        co_return;
    co_await addEventLogEntry(false);
    if (!g.alive())
        co_return;

    setStatus(MonitorStatus::idle);
    m_pin.reset();
    m_babyPeerId.reset();
    m_securityAlertActive = false;
    m_securityAlertReason.reset();
    m_displayMode = BabyDisplayMode::normal;
    co_await applyTorch(false, false);
    if (g.alive())
        notify();
}

void WebRtcController::dispose()
{
    // May be called early by the owner and again by the destructor; the second call does nothing.
    // Nothing here is awaited, because a destructor cannot suspend.
    if (m_disposed)
        return;
    m_torchAutoOffTimer.stop();
    cancelDisconnectDebounce();
    cancelIceConnectTimeout();
    m_recording->dispose();
    disposeSecurity();
    disposePairing();
    m_reconnect->disarm();
    QObject::disconnect(m_settingsConnection);
    m_signaling->removeListener(m_signalListener);
    auto connections = detachAllPeers();
    closeConnections(std::move(connections)); // not awaited: nobody waits for a disposed session
    m_localRenderer->dispose();
    m_remoteRenderer->dispose();
    m_signaling->disconnect();
    // From here notify() emits nothing and isCurrentConnection() is false for every link. The new
    // epoch also turns the pending path recheck of a connected link into a no-op.
    m_disposed = true;
    ++m_epoch;
}

} // namespace nidora
