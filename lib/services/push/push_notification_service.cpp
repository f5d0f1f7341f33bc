#include "services/push/push_notification_service.h"

namespace nidora {

PushNotificationService& PushNotificationService::instance()
{
    static PushNotificationService service;
    return service;
}

QCoro::Task<> PushNotificationService::init()
{
    co_return;
}

} // namespace nidora
