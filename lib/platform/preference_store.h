#pragma once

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
// write has reached durable storage when it returns (it throws PreferenceStoreError otherwise).
// A key holding a value of another type reads as nothing.
class PreferenceStore
{
public:
    virtual ~PreferenceStore() = default;

    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual std::optional<qint64> getInt(const QString& key) const = 0;

    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void setInt(const QString& key, qint64 value) = 0;
    virtual void remove(const QString& key) = 0;
};

// How a service obtains the store: the first call loads it, later calls return the same one.
using PreferenceStoreSource = std::function<std::shared_ptr<PreferenceStore>()>;

} // namespace nidora
