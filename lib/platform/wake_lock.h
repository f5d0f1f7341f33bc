#pragma once

#include <QCoroTask>

namespace nidora {

// Keeps the screen from sleeping while held. Failures are thrown to the caller.
class WakeLock
{
public:
    virtual ~WakeLock() = default;
    virtual QCoro::Task<> enable() = 0;
    virtual QCoro::Task<> disable() = 0;
};

} // namespace nidora
