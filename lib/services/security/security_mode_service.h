#pragma once

#include "platform/preference_store.h"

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
    PreferenceStoreSource m_storeSource;
    std::shared_ptr<PreferenceStore> m_prefs;
};

} // namespace nidora
