#pragma once

#include <QCoro/QCoroTask>

#include <stdexcept>

namespace nidora::media {

// Ready tasks for operations that finish at once. Taking no class-type argument keeps them
// clear of g++ 12's double destruction of prvalue coroutine arguments.
inline QCoro::Task<void> doneTask()
{
    co_return;
}

inline QCoro::Task<void> failedTask(const char* message)
{
    throw std::runtime_error(message);
    co_return;
}

} // namespace nidora::media
