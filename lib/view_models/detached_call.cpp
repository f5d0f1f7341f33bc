/*
 * Awaits a task and turns a std::exception into a debug line that starts with the operation's
 * name, so whoever awaits this sees normal completion.
 */
#include "view_models/detached_call.h"

Q_LOGGING_CATEGORY(lcScreens, "nidora.screens")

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
