#pragma once

#include "platform/preference_store.h"

#include <nlohmann/json.hpp>

namespace nidora::pairing {

// The file pairs live in: beside the preferences, readable by this user only, as it holds secrets.
QString defaultPairingFile();
PreferenceStoreSource defaultPairingStoreSource();

// A JSON object kept as text under one key. A text that cannot be read as an object is kept as it
// was under "<key>_damaged" (then "_damaged_2", ...) and reads as an empty object, so a damaged
// file costs the pairs in it but never the app.
nlohmann::ordered_json loadStoredObject(PreferenceStore& store, const QString& key);
void saveStoredObject(PreferenceStore& store, const QString& key, const nlohmann::ordered_json& value);

} // namespace nidora::pairing
