#include "services/security/armed_state_sync.h"

#include "services/push/push_notification_service.h"
#include "services/security/security_mode_service.h"
#include "services/webrtc/webrtc_controller.h"

namespace nidora {

ArmedStateSync::ArmedStateSync(SecurityModeService& mode, PushNotificationService& push, Cameras cameras, QObject* parent)
    : QObject(parent)
    , m_mode(mode)
    , m_push(push)
    , m_cameras(std::move(cameras))
{
    QObject::connect(&m_mode, &SecurityModeService::changed, this, &ArmedStateSync::announce);
    m_retry.setInterval(defaultRetryInterval);
    QObject::connect(&m_retry, &QTimer::timeout, this, &ArmedStateSync::retryUnsaved);
}

void ArmedStateSync::announce()
{
    const ArmState state = m_mode.state();
    for (WebRtcController* camera : m_cameras()) {
        // During arming the stations hear "disarmed" while the relay already counts the room armed.
        announceTo(QPointer(camera), state == ArmState::armed, state != ArmState::disarmed);
        if (state != ArmState::armed) {
            camera->clearSecurityAlert();
            camera->dismissConnectionLostAlarm();
        }
    }
}

QCoro::Task<> ArmedStateSync::announceTo(QPointer<WebRtcController> camera, bool armed, bool relayArmed)
{
    const std::optional<QString> pin = camera->pin();
    if (pin && pin->size() == 6)
        m_wanted[*pin] = relayArmed;
    QPointer<ArmedStateSync> self(this);
    co_await camera->broadcastArmedState(armed); // reports its own failure
    if (self && pin && pin->size() == 6)
        co_await save(*pin);
}

QCoro::Task<> ArmedStateSync::save(QString room)
{
    // One save per room at a time; the one on its way is followed by a retry if it is outdated.
    if (m_saving.contains(room)) {
        m_unsaved.insert(room);
        m_retry.start();
        co_return;
    }
    const bool armed = m_wanted.value(room);
    const bool wasUnsaved = unsaved();
    PushNotificationService* push = &m_push; // outlives this object
    QPointer<ArmedStateSync> self(this);
    m_saving.insert(room);
    const bool saved = co_await push->setRoomArmed(armed, room);
    if (!self)
        co_return;
    m_saving.remove(room);
    if (saved && m_wanted.value(room) != armed) {
        // Changed again while this one was on its way.
        save(room);
        co_return;
    }
    if (saved)
        m_unsaved.remove(room);
    else
        m_unsaved.insert(room);
    if (!saved && !wasUnsaved)
        Q_EMIT relaySaveFailed();
    if (unsaved())
        m_retry.start();
    else
        m_retry.stop();
    if (unsaved() != wasUnsaved)
        Q_EMIT unsavedChanged();
}

void ArmedStateSync::retryUnsaved()
{
    for (const QString& room : QSet<QString>(m_unsaved)) {
        if (!m_saving.contains(room))
            save(room);
    }
}

QCoro::Task<> ArmedStateSync::syncFromServer()
{
    QStringList pins;
    for (WebRtcController* camera : m_cameras()) {
        if (camera->pin() && camera->pin()->size() == 6)
            pins << *camera->pin();
    }
    // What the relay would answer is older than a state it has not taken yet.
    if (pins.isEmpty() || unsaved())
        co_return;
    QPointer<ArmedStateSync> self(this);
    const ArmState asked = m_mode.state();
    const bool armed = co_await m_push.anyRoomArmed(pins);
    // A tap on the chip while the relay was asked is newer than its answer (which also reads
    // "not armed" when the relay could not be reached): it must not be undone.
    if (self && m_mode.state() == asked)
        m_mode.applyServerArmed(armed);
}

QCoro::Task<> ArmedStateSync::toggle()
{
    co_await setArmed(m_mode.state() == ArmState::disarmed);
}

QCoro::Task<> ArmedStateSync::setArmed(bool armed)
{
    QPointer<ArmedStateSync> self(this);
    co_await m_mode.setArmed(armed);
    if (!self || m_mode.state() == ArmState::armed)
        co_return;
    for (WebRtcController* camera : m_cameras())
        camera->clearSecurityAlert();
}

} // namespace nidora
