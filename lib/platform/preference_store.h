#pragma once

#include "platform/preference_update.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace nidora {

class PreferenceStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Typed key-value storage for the app's small durable state. Reads are served from memory; a
// write has reached durable storage when it returns (it throws PreferenceStoreError otherwise,
// and then reads still give the values from before). A key holding a value of another type
// reads as nothing.
class PreferenceStore
{
public:
    virtual ~PreferenceStore() = default;

    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual std::optional<qint64> getInt(const QString& key) const = 0;

    // Writes every change of the update, or none of them.
    virtual void apply(const PreferenceUpdate& update) = 0;

    void setString(const QString& key, const QString& value) { apply(PreferenceUpdate().setString(key, value)); }
    void setBool(const QString& key, bool value) { apply(PreferenceUpdate().setBool(key, value)); }
    void setInt(const QString& key, qint64 value) { apply(PreferenceUpdate().setInt(key, value)); }
    void remove(const QString& key) { apply(PreferenceUpdate().remove(key)); }
};

// How a service obtains the store: the first call loads it, later calls return the same one.
using PreferenceStoreSource = std::function<std::shared_ptr<PreferenceStore>()>;

} // namespace nidora
