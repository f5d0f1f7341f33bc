/*
 * Awaits a task inside a coroutine that owns both arguments by value, so the caller may drop the
 * returned task immediately.
 */
#include "screens/detached_call.h"

#include "screens/screens_log.h"

namespace nidora {

QCoro::Task<> runDetached(QCoro::Task<> task, QString operation)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        qCDebug(lcScreens).noquote() << operation + QStringLiteral(" failed: ") + QString::fromUtf8(error.what());
    }
}

} // namespace nidora
