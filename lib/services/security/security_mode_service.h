#pragma once

#include "platform/preference_store_handle.h"
#include "services/security/arm_state.h"
#include "services/security/event_kind.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace nidora {

class EventLogService;

// The viewer's armed mode: disarmed → arming → armed after the arming period. Not stored on the
// device: after a restart it is disarmed until the relay's state is adopted.
class SecurityModeService : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultArmingPeriod{30000};

    SecurityModeService(PreferenceStoreSource storeSource, EventLogService* eventLog,
                        std::chrono::milliseconds armingPeriod = defaultArmingPeriod, QObject* parent = nullptr);

    static SecurityModeService& instance();

    QCoro::Task<> init();

    // The user's request. Arming (again) restarts the arming period once its entry is logged.
    QCoro::Task<> setArmed(bool armed);
    // The relay's state, adopted without event-log entries; ends an arming period either way.
    void applyServerArmed(bool armed);

    ArmState state() const { return m_state; }
    std::chrono::milliseconds armingPeriod() const { return m_armingPeriod; }
    void setArmingPeriod(std::chrono::milliseconds period) { m_armingPeriod = period; }

Q_SIGNALS:
    void changed();

private:
    void setState(ArmState state);
    QCoro::Task<> log(EventKind kind);
    void finishArming();

    PreferenceStoreHandle m_prefs;
    EventLogService* m_eventLog;
    std::chrono::milliseconds m_armingPeriod;
    QTimer m_armTimer;
    ArmState m_state = ArmState::disarmed;
    quint64 m_request = 0; // advanced by every request: a late arming write starts no timer
};

} // namespace nidora
