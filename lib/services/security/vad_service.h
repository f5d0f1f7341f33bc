#pragma once

#include "platform/clock.h"

#include <QDateTime>
#include <QObject>

#include <optional>

namespace nidora {

// Hysteresis on the station's own sound level: loud (true) after the level has stayed at or
// above the threshold for the hold time, quiet (false) once it falls below 60 % of it.
class VadService : public QObject
{
    Q_OBJECT
public:
    explicit VadService(double threshold = 0.12, int holdMs = 900, Clock clock = &systemNow, QObject* parent = nullptr);

    void pushLevel(double level);
    void dispose() { m_disposed = true; }

    double threshold() const { return m_threshold; }
    double releaseLevel() const { return m_threshold * 0.6; }
    int holdMs() const { return m_holdMs; }
    bool active() const { return m_active; }

Q_SIGNALS:
    void activeChanged(bool active);

private:
    const double m_threshold;
    const int m_holdMs;
    Clock m_clock;
    std::optional<QDateTime> m_aboveSince;
    bool m_active = false;
    bool m_disposed = false;
};

} // namespace nidora
