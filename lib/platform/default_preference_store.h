#pragma once

#include "platform/preference_store.h"

namespace nidora {

// The process-wide store: "preferences.json" in the app data folder, loaded on first use.
std::shared_ptr<PreferenceStore> defaultPreferenceStore();
PreferenceStoreSource defaultPreferenceStoreSource();

} // namespace nidora
