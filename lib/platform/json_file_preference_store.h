#pragma once

#include "platform/preference_store.h"

#include <nlohmann/json.hpp>

namespace nidora {

// The preference store as one JSON object in a file, rewritten atomically on every change so a
// crash mid-write leaves the previous content. A damaged file is reported, kept aside for
// inspection as "<file>.damaged" (then "<file>.damaged.2", ... so no kept copy is replaced), and
// the store starts empty instead of failing the app.
class JsonFilePreferenceStore : public PreferenceStore
{
public:
    // ownerOnly: the file holds secrets and is written readable by this user alone.
    enum class Access { shared, ownerOnly };

    explicit JsonFilePreferenceStore(QString filePath, Access access = Access::shared);

    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    std::optional<qint64> getInt(const QString& key) const override;

    void apply(const PreferenceUpdate& update) override;

    const QString& filePath() const { return m_filePath; }

private:
    void load();
    std::optional<QString> keepDamagedCopy() const;
    void save(const nlohmann::json& values) const;
    const nlohmann::json* find(const QString& key) const;

    QString m_filePath;
    Access m_access;
    nlohmann::json m_values = nlohmann::json::object();
};

} // namespace nidora
