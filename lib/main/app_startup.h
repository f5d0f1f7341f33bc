#pragma once

#include <QCoroTask>

#include <functional>

namespace nidora {

class EventLogService;
class LastRoomService;
class PushNotificationService;
class SecurityModeService;
class SettingsService;
class SystemUi;

// The process-wide services, in the order start-up brings them up.
struct AppServices
{
    SettingsService& settings;
    EventLogService& eventLog;
    SecurityModeService& securityMode;
    LastRoomService& lastRoom;
    PushNotificationService& push;

    // The singletons; reading them creates them in start-up order.
    static AppServices instances();
};

// The start-up sequence: each service's init in order, then (on phones and tablets only) the
// orientations and system bars, then the app root. Each step completes before the next.
QCoro::Task<> appMain(AppServices services, SystemUi& systemUi, std::function<void()> runRoot);

} // namespace nidora
