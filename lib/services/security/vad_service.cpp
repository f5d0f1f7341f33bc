/*
 * Turns a stream of sound levels into loud and quiet signals. It has no timer, so both changes
 * happen only inside pushLevel() and depend on levels continuing to arrive.
 */
#include "services/security/vad_service.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcVad, "nidora.vad")

namespace nidora {

VadService::VadService(double threshold, int holdMs, Clock clock, QObject* parent)
    : QObject(parent)
    , m_threshold(threshold)
    , m_holdMs(holdMs)
    , m_clock(std::move(clock))
{
}

void VadService::pushLevel(double level)
{
    if (m_disposed)
        return;
    // NaN compares false everywhere: treat it as quiet.
    if (std::isnan(level) || level < m_threshold) {
        // Any dip restarts the hold time, but with the default threshold an active alert survives
        // a level of 0.1, because release needs less than 0.072.
        m_aboveSince.reset();
        if (m_active && level < releaseLevel()) {
            m_active = false;
            Q_EMIT activeChanged(false);
        }
        return;
    }
    const QDateTime now = m_clock();
    if (!m_aboveSince)
        m_aboveSince = now;
    if (m_aboveSince->msecsTo(now) < m_holdMs || m_active)
        return;
    m_active = true;
    Q_EMIT activeChanged(true);
    qCDebug(lcVad).noquote() << QStringLiteral("VAD cry alert rms=") + QString::number(level);
}

} // namespace nidora
