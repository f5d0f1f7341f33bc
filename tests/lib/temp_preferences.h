#pragma once

#include "platform/json_file_preference_store.h"

#include <QTemporaryDir>

// A preference store in a throw-away folder; reopen() simulates an app restart over the same file.
class TempPreferences
{
public:
    TempPreferences()
        : m_store(std::make_shared<nidora::JsonFilePreferenceStore>(path()))
    {
    }

    QString path() const { return m_dir.filePath(QStringLiteral("preferences.json")); }
    std::shared_ptr<nidora::JsonFilePreferenceStore> store() const { return m_store; }
    nidora::PreferenceStoreSource source() const
    {
        return [store = m_store] { return store; };
    }
    void reopen() { m_store = std::make_shared<nidora::JsonFilePreferenceStore>(path()); }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<nidora::JsonFilePreferenceStore> m_store;
};
