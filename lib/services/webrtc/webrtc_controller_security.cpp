// Security monitoring in the live session: the station's motion and sound polls and its alert
// reports, a viewer's alerts and armed-state broadcast, and the connection-lost alarm.

#include "services/webrtc/webrtc_controller.h"

#include "services/push/push_notification_service.h"
#include "services/security/event_log_service.h"
#include "services/security/security_mode_service.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_log.h"

#include <media/media_engine.h>
#include <media/media_stream.h>
#include <media/media_stream_track.h>
#include <media/rtc_peer_connection.h>
#include <media/rtc_stats_report.h>

#include <QCoroTimer>

#include <algorithm>

namespace nidora {

using Json = nlohmann::ordered_json;

namespace {

// These texts are also the reasons sent in the cryAlert message, and handleCryAlert() compares
// against them, so station and viewer have to agree on them.
const QString reasonMotion = QStringLiteral("motion");
const QString reasonSound = QStringLiteral("sound");
const std::optional<QString> toTheRoom; // no addressee: every other member of the room

// A key that is present but holds an invalid or null value counts as missing.
std::optional<QString> valueText(const QVariantMap& values, const char* key)
{
    const auto it = values.find(QString::fromLatin1(key));
    if (it == values.end() || !it->isValid() || it->isNull())
        return std::nullopt;
    return it->toString();
}

} // namespace

void WebRtcController::setUpSecurity()
{
    for (QTimer* timer : {&m_levelPollTimer, &m_motionPollTimer, &m_connectionLostRingTimer})
        timer->setTimerType(Qt::PreciseTimer);
    m_connectionLostTimer.setSingleShot(true);
    m_connectionLostTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_levelPollTimer, &QTimer::timeout, this, [this] { levelTick(); });
    QObject::connect(&m_motionPollTimer, &QTimer::timeout, this, &WebRtcController::motionTick);
    QObject::connect(&m_connectionLostTimer, &QTimer::timeout, this, [this] {
        // A wait that began when the packets stopped may end before the status has caught up.
        if (cameraLost())
            raiseConnectionLostAlarm();
        else
            m_connectionLostDue = true;
    });
    QObject::connect(&m_connectionLostRingTimer, &QTimer::timeout, this, &WebRtcController::connectionLostAlarmRing);
    // Each ring sounds, on every screen or none: the alarm must be heard from the next room.
    QObject::connect(this, &WebRtcController::connectionLostAlarmRing, this, [this] {
        if (m_deps.engine)
            m_deps.engine->playAlarmTone();
    });
    QObject::connect(&m_motionDetector, &MotionDetector::activeChanged, this,
                     [this](bool active) { onLocalSecuritySense(active, reasonMotion); });
    QObject::connect(&m_vad, &VadService::activeChanged, this,
                     [this](bool active) { onLocalSecuritySense(active, reasonSound); });
}

void WebRtcController::startSecurityPolls()
{
    m_levelPollTimer.start(m_deps.timings.security.levelPoll);
    m_motionPollTimer.stop();
    // Reset before the timer starts, so the new session's first frame does not meet what the last
    // session left in the detector.
    m_motionDetector.reset();
    m_motionPollTimer.start(m_deps.timings.security.motionPoll);
}

void WebRtcController::stopSecurityPolls()
{
    m_levelPollTimer.stop();
    m_motionPollTimer.stop();
    m_motionDetector.reset();
    m_connectionLostTimer.stop();
    m_connectionLostRingTimer.stop();
    m_connectionLostAlarm = false;
    m_connectionLostDismissed = false;
    m_connectionLostDue = false;
    m_stationQuiet = false;
    m_hadCamera = false;
    // The viewers of the next session have not heard of any alert.
    m_alertToldViewers = false;
}

void WebRtcController::disposeSecurity()
{
    stopSecurityPolls();
    // Disconnected before dispose(), so a last change signal from a detector cannot start an alert
    // on a controller that is shutting down.
    QObject::disconnect(&m_motionDetector, nullptr, this, nullptr);
    QObject::disconnect(&m_vad, nullptr, this, nullptr);
    m_motionDetector.dispose();
    m_vad.dispose();
}

double WebRtcController::localAudioLevel(const QList<media::RtcStatsReport>& reports)
{
    for (const media::RtcStatsReport& report : reports) {
        const QString type = !report.type.isEmpty() ? report.type : valueText(report.values, "type").value_or(QString());
        std::optional<QString> kind = valueText(report.values, "kind");
        if (!kind)
            kind = valueText(report.values, "mediaType");
        QVariant raw = report.values.value(QStringLiteral("audioLevel"));
        if (!raw.isValid())
            raw = report.values.value(QStringLiteral("audio_level"));
        bool isNumber = false;
        const double level = raw.toDouble(&isNumber);
        if (!raw.isValid() || raw.typeId() == QMetaType::QString || !isNumber)
            continue;
        // A report that names no kind is let through and judged by its type alone.
        if (kind && *kind != QLatin1String("audio"))
            continue;
        // Only the sending side is of interest: inbound-rtp reports describe sound received from
        // the other end. The first match wins, and a value of 1.7 would be returned as 1.0.
        if (type == QLatin1String("media-source") || type == QLatin1String("outbound-rtp"))
            return std::clamp(level, 0.0, 1.0);
    }
    return 0.0;
}

QCoro::Task<> WebRtcController::levelTick()
{
    auto g = guard();
    if (m_status != MonitorStatus::connected) {
        // Silence is fed in while there is no connection, so the voice detection does not hold on
        // to the last level it heard.
        m_vad.pushLevel(0);
        if (m_securityAlertActive) {
            m_securityAlertActive = false;
            m_securityAlertReason.reset();
            notify();
        }
        co_return;
    }
    // The level is that of the local microphone, so the first link with a peer connection will do.
    const auto link = std::find_if(m_peers.begin(), m_peers.end(), [](const auto& peer) { return bool(peer->pc); });
    double level = 0;
    if (link != m_peers.end()) {
        // An own share of the connection: the link may be removed from m_peers while the
        // statistics are awaited, and the iterator is not used after that.
        const std::shared_ptr<media::RtcPeerConnection> pc = (*link)->pc;
        try {
            const QList<media::RtcStatsReport> reports = co_await pc->getStats();
            level = localAudioLevel(reports);
        } catch (const std::exception&) {
            level = 0; // no statistics read as silence
        }
        if (!g.alive())
            co_return;
    }
    m_vad.pushLevel(level);
}

void WebRtcController::motionTick()
{
    // The cry alert setting governs motion as well as sound. Viewers do not look for motion.
    if (m_role != DeviceRole::baby || m_status != MonitorStatus::connected || !m_deps.settings->cryAlertsEnabled())
        return;
    if (!m_localStream)
        return;
    const auto tracks = m_localStream->getVideoTracks();
    if (tracks.isEmpty())
        return;
    // The engine averages its current frame down to the sampling grid: no full-size still is
    // encoded only to be shrunk again.
    const QImage frame = tracks.first()->currentFrame(QSize(MotionDetector::sampleWidth, MotionDetector::sampleHeight));
    if (!frame.isNull())
        m_motionDetector.processImage(frame);
}

QCoro::Task<> WebRtcController::onLocalSecuritySense(bool active, QString reason)
{
    if (!m_deps.settings->cryAlertsEnabled())
        co_return;
    if (active ? m_status != MonitorStatus::connected : !m_securityAlertActive)
        co_return;
    const bool connected = m_status == MonitorStatus::connected;
    if (active) {
        m_securityAlertActive = true;
        m_securityAlertReason = reason;
        notify();
        if (!connected)
            co_return;
        if (m_deps.push && m_pin && m_pin->size() == 6)
            m_alertPushReason = reason;
        deliverSecurityAlert();
        co_return;
    }
    m_securityAlertActive = false;
    m_securityAlertReason.reset();
    notify();
    if (connected)
        deliverSecurityAlert();
}

// Fire-and-forget: one loop per session, reading the newest state each round. An alert that
// could not be told is told when the relay is back if it is still on; an ended one is not.
QCoro::Task<> WebRtcController::deliverSecurityAlert()
{
    if (m_alertDeliveryEpoch == m_epoch)
        co_return;
    m_alertDeliveryEpoch = m_epoch;
    auto g = guard();
    for (;;) {
        const bool tellViewers = m_status == MonitorStatus::connected && m_securityAlertActive != m_alertToldViewers;
        if (!tellViewers && !m_alertPushReason)
            break;
        bool failed = false;
        if (tellViewers) {
            const bool active = m_securityAlertActive;
            Json payload{{"active", active}};
            if (active)
                payload["reason"] = m_securityAlertReason.value_or(reasonSound).toStdString();
            try {
                co_await sendSignal(PeerSignalType::cryAlert, toTheRoom, payload);
                if (!g.alive())
                    co_return;
                m_alertToldViewers = active;
            } catch (const std::exception& error) {
                if (!g.alive())
                    co_return;
                failed = true;
                qCDebug(lcWebRtc).noquote() << QStringLiteral("cryAlert send failed, again in a moment: ") + QString::fromUtf8(error.what());
            }
        }
        if (m_alertPushReason && m_pin) {
            const QString reason = *m_alertPushReason;
            const QString pin = *m_pin;
            const std::optional<QString> label = m_displayName;
            const bool reported = co_await m_deps.push->reportMotionAlert(label, reason, pin);
            if (!g.alive())
                co_return;
            if (reported && m_alertPushReason == reason)
                m_alertPushReason.reset();
            failed = failed || !reported;
        }
        if (failed) {
            co_await QCoro::sleepFor(m_deps.timings.security.alertRetry);
            if (!g.alive())
                co_return;
        }
    }
    m_alertDeliveryEpoch.reset();
}

QCoro::Task<> WebRtcController::handleCryAlert(SignalingMessage message)
{
    // Only the station this viewer is connected to may raise its alarm, not any room member
    // claiming the station's role.
    if (!message.fromPeerId || !m_babyPeerId || *message.fromPeerId != *m_babyPeerId) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Ignoring cryAlert from non-baby peer %1")
                                           .arg(message.fromPeerId.value_or(QString()));
        co_return;
    }
    const Json* payload = message.payload ? &*message.payload : nullptr;
    // Only a JSON true raises the alert. The number 1 or the text "true" counts as inactive and
    // clears it.
    const bool active = payload && payload->is_object() && payload->contains("active") && (*payload)["active"] == true;
    if (!active) {
        // Clearing does not ask for the armed state, so an alert raised while armed also goes away
        // after disarming.
        clearSecurityAlert();
        co_return;
    }
    // Sound is assumed when the reason is missing or no string. Any text other than "motion" is
    // logged as a sound event further down.
    QString reason = reasonSound;
    if (payload->contains("reason") && (*payload)["reason"].is_string())
        reason = QString::fromStdString((*payload)["reason"].get<std::string>());
    const bool armed = m_deps.securityMode && m_deps.securityMode->state() == ArmState::armed;
    if (m_status != MonitorStatus::connected || !armed || !m_deps.settings->cryAlertsEnabled())
        co_return;
    auto g = guard();
    m_securityAlertActive = true;
    m_securityAlertReason = reason;
    const std::optional<QString> label = m_displayName;
    const std::optional<QString> pin = m_pin;
    try {
        co_await m_deps.eventLog->add(reason == reasonMotion ? EventKind::motion : EventKind::sound, label, pin);
    } catch (const std::exception& error) {
        // A log entry that cannot be written does not hold back the alert: the notify below still
        // follows.
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Event log failed: ") + QString::fromUtf8(error.what());
    }
    if (g.alive())
        notify(); // the haptic impact is the screens' part of it
}

QCoro::Task<> WebRtcController::broadcastArmedState(bool armed)
{
    if (m_role != DeviceRole::parent || !m_pin || m_pin->isEmpty())
        co_return;
    Json payload{{"armed", armed}, {"state", armed ? "armed" : "disarmed"}};
    try {
        co_await sendSignal(PeerSignalType::securityArmed, toTheRoom, payload);
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("broadcastArmedState failed: ") + QString::fromUtf8(error.what());
    }
}

void WebRtcController::clearSecurityAlert()
{
    if (!m_securityAlertActive && !m_securityAlertReason)
        return;
    m_securityAlertActive = false;
    m_securityAlertReason.reset();
    notify();
}

void WebRtcController::onStatusForSecurity()
{
    if (m_role != DeviceRole::parent)
        return;
    if (cameraLost()) {
        if (std::exchange(m_connectionLostDue, false))
            raiseConnectionLostAlarm();
        else
            startConnectionLostWait();
        return;
    }
    if (m_status != MonitorStatus::connected && m_status != MonitorStatus::idle)
        return; // on the way back (negotiating) or failed: not back yet
    // Back, or the session ended: the wait starts afresh next time, and a ringing alarm stops.
    m_hadCamera = m_status == MonitorStatus::connected;
    m_connectionLostTimer.stop();
    m_connectionLostDue = false;
    m_connectionLostDismissed = false;
    if (m_connectionLostAlarm) {
        m_connectionLostAlarm = false;
        m_connectionLostRingTimer.stop();
    }
}

void WebRtcController::startConnectionLostWait()
{
    if (!m_connectionLostTimer.isActive() && !m_connectionLostAlarm && !m_connectionLostDismissed && !m_connectionLostDue)
        m_connectionLostTimer.start(m_deps.timings.security.connectionLostAfter);
}

void WebRtcController::onStationQuiet()
{
    // The alarm's wait counts from the silence, not from the status chip's debounced change.
    if (m_role == DeviceRole::parent && m_hadCamera) {
        m_stationQuiet = true;
        startConnectionLostWait();
    }
}

void WebRtcController::onStationFailed()
{
    // Failed without a quiet report first (a loaded machine can skip that one): the engine calls a
    // link failed only after a silence longer than the alarm's wait, so the wait is over.
    if (m_role == DeviceRole::parent && m_hadCamera && !m_connectionLostTimer.isActive() && !m_connectionLostAlarm
        && !m_connectionLostDismissed)
        m_connectionLostDue = true;
}

bool WebRtcController::cameraLost() const
{
    // Repairing, silent since its packets stopped, or the station left the room after it had been there.
    return m_status == MonitorStatus::reconnecting || m_stationQuiet || (m_status == MonitorStatus::waitingPeer && m_hadCamera);
}

QCoro::Task<> WebRtcController::raiseConnectionLostAlarm()
{
    const bool armed = m_deps.securityMode && m_deps.securityMode->state() == ArmState::armed;
    if (!cameraLost() || !armed || !m_deps.settings->connectionLostAlarmEnabled())
        co_return;
    auto g = guard();
    m_connectionLostAlarm = true;
    m_connectionLostRingTimer.start(m_deps.timings.security.connectionLostRing);
    qCDebug(lcWebRtc).noquote() << QStringLiteral("Connection lost alarm: %1").arg(m_pin.value_or(QString()));
    // Shown at once: a slow log write must not hold the alarm back behind later status changes.
    notify();
    const std::optional<QString> label = m_displayName;
    const std::optional<QString> pin = m_pin;
    try {
        co_await m_deps.eventLog->add(EventKind::connectionLost, label, pin);
    } catch (const std::exception& error) {
        qCDebug(lcWebRtc).noquote() << QStringLiteral("Event log failed: ") + QString::fromUtf8(error.what());
    }
    if (!g.alive())
        co_return;
    if (m_connectionLostAlarm)
        Q_EMIT connectionLostAlarmRing();
}

void WebRtcController::dismissConnectionLostAlarm()
{
    if (!m_connectionLostAlarm)
        return; // nothing shown to dismiss; a pending wait still checks the armed state itself
    m_connectionLostAlarm = false;
    // Remembered so that onStatusForSecurity() does not begin another wait for the same outage.
    m_connectionLostDismissed = true;
    m_connectionLostRingTimer.stop();
    notify();
}

} // namespace nidora
