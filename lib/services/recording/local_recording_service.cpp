/*
 * Placeholder recorder whose start fails; dispose() awaits the virtual stop(), so an override's
 * failure is logged there and goes no further.
 */
#include "services/recording/local_recording_service.h"

#include "services/recording/recording_log.h"

#include <stdexcept>

namespace nidora {

QCoro::Task<> LocalRecordingService::start()
{
    throw std::runtime_error("Camera-station recording is only supported on Android/iOS");
    // Not reached, but it makes this a coroutine, so the throw surfaces when the task is awaited.
    co_return;
}

QCoro::Task<> LocalRecordingService::stop()
{
    co_return;
}

QCoro::Task<> LocalRecordingService::dispose()
{
    try {
        co_await stop();
    } catch (const std::exception& error) {
        qCDebug(lcRecording).noquote() << QStringLiteral("Local recorder dispose: ") + QString::fromUtf8(error.what());
    }
}

} // namespace nidora
