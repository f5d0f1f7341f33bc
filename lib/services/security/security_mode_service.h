#pragma once

#include "platform/preference_store_handle.h"

#include <QCoroTask>
#include <QObject>

namespace nidora {

// The viewer's armed mode. So far it only holds the preference store for the armed state.
class SecurityModeService : public QObject
{
    Q_OBJECT
public:
    explicit SecurityModeService(PreferenceStoreSource storeSource, QObject* parent = nullptr);

    static SecurityModeService& instance();

    QCoro::Task<> init();

private:
    PreferenceStoreHandle m_prefs;
};

} // namespace nidora
