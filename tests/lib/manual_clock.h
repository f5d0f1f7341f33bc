/*
 * Time stands still until advanceSecs() or set() moves it. The callable from clock() reads this
 * object on every call, so its holders see each move at once and must not outlive it.
 */
#pragma once

#include "platform/clock.h"

// A clock the test moves by hand.
class ManualClock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53, 589)))
        : m_now(std::move(start))
    {
    }

    nidora::Clock clock()
    {
        return [this] { return m_now; };
    }
    QDateTime now() const { return m_now; }
    void advanceSecs(qint64 seconds) { m_now = m_now.addSecs(seconds); }
    void set(QDateTime now) { m_now = std::move(now); }

private:
    QDateTime m_now;
};
