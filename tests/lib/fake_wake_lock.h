/*
 * Stands in for the platform's wake lock: both calls finish without suspending, calls keeps their
 * order and held shows the state the last one left.
 */
#pragma once

#include "platform/wake_lock.h"

#include <QStringList>

// Records what was asked of the wake lock.
class FakeWakeLock : public nidora::WakeLock
{
public:
    QCoro::Task<> enable() override
    {
        calls << QStringLiteral("enable");
        held = true;
        co_return;
    }
    QCoro::Task<> disable() override
    {
        calls << QStringLiteral("disable");
        held = false;
        co_return;
    }

    QStringList calls;
    bool held = false;
};
