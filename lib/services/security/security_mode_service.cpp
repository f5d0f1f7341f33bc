/*
 * Moves the armed mode between its states on three inputs: the user's request, the relay's state
 * and the arming timer. The first two stop the timer and advance m_request, so a setArmed() that
 * resumes after its log write can tell that it was overtaken. The state changes and is signalled
 * before the log entry is written, so a slow or failing log does not delay it.
 */
#include "services/security/security_mode_service.h"

#include "platform/default_preference_store.h"
#include "services/security/event_log_service.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcSecurityMode, "nidora.security")

namespace nidora {

SecurityModeService::SecurityModeService(PreferenceStoreSource storeSource, EventLogService* eventLog,
                                         std::chrono::milliseconds armingPeriod, QObject* parent)
    : QObject(parent)
    , m_prefs(std::move(storeSource))
    , m_eventLog(eventLog)
    , m_armingPeriod(armingPeriod)
{
    m_armTimer.setSingleShot(true);
    m_armTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_armTimer, &QTimer::timeout, this, &SecurityModeService::finishArming);
}

SecurityModeService& SecurityModeService::instance()
{
    static SecurityModeService service(defaultPreferenceStoreSource(), &EventLogService::instance());
    return service;
}

QCoro::Task<> SecurityModeService::init()
{
    m_prefs.get();
    co_return;
}

void SecurityModeService::setState(ArmState state)
{
    m_state = state;
    Q_EMIT changed();
}

QCoro::Task<> SecurityModeService::log(EventKind kind)
{
    if (!m_eventLog)
        co_return;
    const std::optional<QString> none;
    try {
        co_await m_eventLog->add(kind, none, none);
    } catch (const std::exception& error) {
        // The mode is what protects the home; a history that cannot be written must not stop it.
        qCDebug(lcSecurityMode).noquote() << QStringLiteral("Event log failed: ") + QString::fromUtf8(error.what());
    }
}

QCoro::Task<> SecurityModeService::setArmed(bool armed)
{
    m_armTimer.stop();
    // If arming is request 1 and a disarm arrives during its log write, m_request becomes 2 and
    // the resumed arming starts no timer.
    const quint64 request = ++m_request;
    QPointer<SecurityModeService> self(this);
    if (armed) {
        setState(ArmState::arming);
        co_await log(EventKind::arming);
        // A disarm or a relay state that came during the write wins over this request.
        if (self && m_request == request && m_state == ArmState::arming)
            m_armTimer.start(m_armingPeriod);
        co_return;
    }
    // Read before setState() overwrites it: disarming twice signals changed() twice but logs one
    // entry.
    const ArmState old = m_state;
    setState(ArmState::disarmed);
    if (old != ArmState::disarmed)
        co_await log(EventKind::disarmed);
}

void SecurityModeService::applyServerArmed(bool armed)
{
    m_armTimer.stop();
    // Advanced even when the state stays the same, so an arming request still waiting for its log
    // write cannot start the timer later.
    ++m_request;
    const ArmState state = armed ? ArmState::armed : ArmState::disarmed;
    if (state != m_state)
        setState(state);
}

void SecurityModeService::finishArming()
{
    if (m_state != ArmState::arming)
        return;
    setState(ArmState::armed);
    log(EventKind::armed); // not awaited: log() reports its own failure
}

} // namespace nidora
