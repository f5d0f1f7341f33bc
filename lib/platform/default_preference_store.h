#pragma once

#include "platform/preference_store.h"

#include <QString>

namespace nidora {

// "preferences.json" in the one Nidora data folder that the window, nidora-cli and every other
// front end share, whatever organisation name their program sets.
QString defaultPreferenceFile();

// The process-wide store over defaultPreferenceFile(), loaded on first use.
std::shared_ptr<PreferenceStore> defaultPreferenceStore();
PreferenceStoreSource defaultPreferenceStoreSource();

} // namespace nidora
