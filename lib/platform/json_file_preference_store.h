#pragma once

#include "platform/preference_store.h"

#include <nlohmann/json.hpp>

namespace nidora {

// The preference store as one JSON object in a file, rewritten atomically on every change so a
// crash mid-write leaves the previous content. A damaged file is reported, kept aside as
// "<file>.damaged" for inspection, and the store starts empty instead of failing the app.
class JsonFilePreferenceStore : public PreferenceStore
{
public:
    explicit JsonFilePreferenceStore(QString filePath);

    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    std::optional<qint64> getInt(const QString& key) const override;

    void setString(const QString& key, const QString& value) override;
    void setBool(const QString& key, bool value) override;
    void setInt(const QString& key, qint64 value) override;
    void remove(const QString& key) override;

    const QString& filePath() const { return m_filePath; }

private:
    void load();
    void put(const QString& key, nlohmann::json value);
    void save(const nlohmann::json& values) const;
    const nlohmann::json* find(const QString& key) const;

    QString m_filePath;
    nlohmann::json m_values = nlohmann::json::object();
};

} // namespace nidora
