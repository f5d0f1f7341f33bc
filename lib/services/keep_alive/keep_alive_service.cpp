/*
 * Passes start and stop on to a wake lock, held by reference like the settings, so both must
 * outlive this object and its running coroutines.
 */
#include "services/keep_alive/keep_alive_service.h"

#include "platform/wake_lock.h"
#include "services/settings/settings_service.h"

namespace nidora {

KeepAliveService::KeepAliveService(WakeLock& wakeLock, const SettingsService& settings)
    : m_wakeLock(wakeLock)
    , m_settings(settings)
{
}

QCoro::Task<> KeepAliveService::start()
{
    if (m_settings.keepScreenOn())
        co_await m_wakeLock.enable();
}

QCoro::Task<> KeepAliveService::stop()
{
    co_await m_wakeLock.disable();
}

} // namespace nidora
