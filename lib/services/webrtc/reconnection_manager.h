#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace nidora {

struct ReconnectionTimings
{
    std::chrono::milliseconds firstDelay{2000}; // doubles per attempt
    std::chrono::milliseconds maxDelay{20000};
};

// Runs a repair action with a growing pause between attempts (2, 4, 8, 16, then 20 s) until it
// is disarmed. At most one attempt runs at a time.
class ReconnectionManager : public QObject
{
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>()>;

    using Timings = ReconnectionTimings;

    explicit ReconnectionManager(Action onRestart, Timings timings = {}, QObject* parent = nullptr);

    void arm(const QString& reason);
    void disarm();

    bool isArmed() const { return m_armed; }
    bool isInFlight() const { return m_inFlight; }
    bool isWaiting() const { return m_timer.isActive(); }
    int attempt() const { return m_attempt; }
    // The pause before the next attempt, given the attempts started so far.
    std::chrono::milliseconds delayFor(int attempt) const;

Q_SIGNALS:
    // An attempt is about to run (tests and diagnostics).
    void attemptStarted(int attempt);

private:
    void schedule();
    QCoro::Task<> runAttempt();

    Action m_onRestart;
    Timings m_timings;
    QTimer m_timer;
    int m_attempt = 0;
    bool m_armed = false;
    bool m_inFlight = false;
    // Tells an attempt that outlives a disarm not to touch the newer state.
    quint64 m_generation = 0;
};

} // namespace nidora
