/*
 * Creates the shared preference store lazily and offers the same function as a source for
 * services.
 */
#include "platform/default_preference_store.h"

#include "platform/json_file_preference_store.h"

#include <QStandardPaths>

namespace nidora {

std::shared_ptr<PreferenceStore> defaultPreferenceStore()
{
    static std::shared_ptr<PreferenceStore> store;
    // The pointer is set only after construction succeeds, so if loading throws, the next call
    // tries again.
    if (!store) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        store = std::make_shared<JsonFilePreferenceStore>(folder + QStringLiteral("/preferences.json"));
    }
    return store;
}

PreferenceStoreSource defaultPreferenceStoreSource()
{
    return &defaultPreferenceStore;
}

} // namespace nidora
