/*
 * Bundles references to the service singletons, then awaits their initialisation one at a time
 * before the root callback runs. An exception from an awaited step leaves the coroutine at that
 * point, so the later services and the root are not started.
 */
#include "main/app_startup.h"

#include "platform/app_platform.h"
#include "platform/system_ui.h"
#include "services/push/push_notification_service.h"
#include "services/security/event_log_service.h"
#include "services/security/security_mode_service.h"
#include "services/settings/last_room_service.h"
#include "services/settings/settings_service.h"

namespace nidora {

AppServices AppServices::instances()
{
    // Separate statements fix the order of first access, settings first and push last.
    SettingsService& settings = SettingsService::instance();
    EventLogService& eventLog = EventLogService::instance();
    SecurityModeService& securityMode = SecurityModeService::instance();
    LastRoomService& lastRoom = LastRoomService::instance();
    return AppServices{settings, eventLog, securityMode, lastRoom, PushNotificationService::instance()};
}

// The bundle is taken by value, so its references stay in the coroutine frame across suspensions;
// systemUi must outlive the task.
QCoro::Task<> appMain(AppServices services, SystemUi& systemUi, std::function<void()> runRoot)
{
    co_await services.settings.init();
    co_await services.eventLog.init();
    co_await services.securityMode.init();
    co_await services.lastRoom.init();
    co_await services.push.init();

    if (!AppPlatform::isDesktopViewer()) {
        const QList<ScreenOrientation> allowed{ScreenOrientation::portraitUp, ScreenOrientation::landscapeLeft,
                                               ScreenOrientation::landscapeRight};
        co_await systemUi.setPreferredOrientations(allowed);
        co_await systemUi.setEdgeToEdge();
        systemUi.setSystemBarStyle(SystemBarStyle{});
    }

    if (runRoot)
        runRoot();
}

} // namespace nidora
