#include "services/security/security_mode_service.h"

#include "platform/default_preference_store.h"

namespace nidora {

SecurityModeService::SecurityModeService(PreferenceStoreSource storeSource, QObject* parent)
    : QObject(parent)
    , m_prefs(std::move(storeSource))
{
}

SecurityModeService& SecurityModeService::instance()
{
    static SecurityModeService service(defaultPreferenceStoreSource());
    return service;
}

QCoro::Task<> SecurityModeService::init()
{
    m_prefs.get();
    co_return;
}

} // namespace nidora
