/*
 * A single-shot timer drives a loop: arming starts the wait, the timeout runs one attempt, and the
 * attempt's end starts the next, longer wait. An action that completes without error does not end
 * the loop; only disarm does, and it also resets the attempt count.
 */
#include "services/webrtc/reconnection_manager.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcReconnect, "nidora.webrtc.reconnect")

namespace nidora {

ReconnectionManager::ReconnectionManager(Action onRestart, Timings timings, QObject* parent)
    : QObject(parent)
    , m_onRestart(std::move(onRestart))
    , m_timings(timings)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { runAttempt(); });
}

std::chrono::milliseconds ReconnectionManager::delayFor(int attempt) const
{
    // 2^(attempt+1) s with the default first delay; the shift is bounded long before it overflows.
    const std::chrono::milliseconds doubled = m_timings.firstDelay * (qint64(1) << std::clamp(attempt, 0, 20));
    // With the defaults, attempt 0 gives 2 s, 3 gives 16 s, and 4 gives 32 s, cut to 20 s. The
    // inner max keeps the upper bound from falling below the lower one, which std::clamp requires.
    return std::clamp(doubled, m_timings.firstDelay, std::max(m_timings.firstDelay, m_timings.maxDelay));
}

void ReconnectionManager::arm(const QString& reason)
{
    m_armed = true;
    qCDebug(lcReconnect).noquote() << QStringLiteral("Reconnection armed: %1 (attempt=%2)").arg(reason).arg(m_attempt);
    // Arming again during a wait or an attempt must not restart the pause; a running attempt
    // schedules its successor itself.
    if (!m_timer.isActive() && !m_inFlight)
        schedule();
}

void ReconnectionManager::disarm()
{
    m_timer.stop();
    m_attempt = 0;
    m_armed = false;
    m_inFlight = false;
    ++m_generation;
}

void ReconnectionManager::schedule()
{
    m_timer.stop();
    if (m_armed)
        m_timer.start(delayFor(m_attempt));
}

// Fire-and-forget from the timer: catches everything itself.
QCoro::Task<> ReconnectionManager::runAttempt()
{
    if (!m_armed || m_inFlight)
        co_return;
    m_inFlight = true;
    ++m_attempt;
    qCDebug(lcReconnect).noquote() << QStringLiteral("Reconnect attempt %1").arg(m_attempt);
    const quint64 generation = m_generation;
    // The object may be deleted during the wait below, so self is tested before any member is read
    // again.
    QPointer<ReconnectionManager> self(this);
    Q_EMIT attemptStarted(m_attempt);
    try {
        co_await m_onRestart();
    } catch (const std::exception& error) {
        if (self)
            qCDebug(lcReconnect).noquote() << QStringLiteral("Reconnect attempt failed: ") + QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // A disarm meanwhile reset the state; an arm after it starts its own schedule.
    if (generation != m_generation)
        co_return;
    m_inFlight = false;
    if (m_armed)
        schedule();
}

} // namespace nidora
