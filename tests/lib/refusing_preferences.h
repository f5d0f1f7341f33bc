#pragma once

#include "platform/preference_store.h"

#include <memory>

// A store in front of another that refuses every update touching one key, as a full disk would
// refuse the write that happens to carry it.
class RefusingPreferences : public nidora::PreferenceStore
{
public:
    RefusingPreferences(std::shared_ptr<nidora::PreferenceStore> inner, QString refusedKey)
        : m_inner(std::move(inner))
        , m_refusedKey(std::move(refusedKey))
    {
    }

    std::optional<QString> getString(const QString& key) const override { return m_inner->getString(key); }
    std::optional<bool> getBool(const QString& key) const override { return m_inner->getBool(key); }
    std::optional<qint64> getInt(const QString& key) const override { return m_inner->getInt(key); }

    void apply(const nidora::PreferenceUpdate& update) override
    {
        for (const auto& change : update.changes()) {
            if (change.first == m_refusedKey)
                throw nidora::PreferenceStoreError("Preference store write failed: no space left");
        }
        m_inner->apply(update);
    }

private:
    std::shared_ptr<nidora::PreferenceStore> m_inner;
    QString m_refusedKey;
};
