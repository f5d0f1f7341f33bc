/*
 * Stores JSON objects as text in a preference store and provides the default file-backed store for
 * pairs. Loading always yields an object: an absent key gives an empty one, and unreadable text is
 * first moved to a free key.
 */
#include "services/pairing/pairing_storage.h"

#include "platform/json_file_preference_store.h"
#include "platform/stored_json.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcPairingStore, "nidora.pairing.store")

namespace nidora::pairing {

namespace {

QString freeDamagedKey(const PreferenceStore& store, const QString& key)
{
    const QString base = key + QStringLiteral("_damaged");
    for (int number = 1;; ++number) {
        const QString candidate = number == 1 ? base : base + QLatin1Char('_') + QString::number(number);
        if (!store.getString(candidate))
            return candidate;
    }
}

} // namespace

QString defaultPairingFile()
{
    // The generic location carries no application name, so the folder is added here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Nidora/pairing.json");
}

PreferenceStoreSource defaultPairingStoreSource()
{
    return [] {
        // Created on the first call of the source and shared by all later ones, so every user in
        // the process works on the same store object.
        static std::shared_ptr<PreferenceStore> store;
        if (!store)
            store = std::make_shared<JsonFilePreferenceStore>(defaultPairingFile(), JsonFilePreferenceStore::Access::ownerOnly);
        return store;
    };
}

nlohmann::ordered_json loadStoredObject(PreferenceStore& store, const QString& key)
{
    const std::optional<QString> text = store.getString(key);
    if (!text)
        return nlohmann::ordered_json::object();
    QString damage;
    try {
        auto parsed = parseStoredJson<nlohmann::ordered_json>(text->toUtf8());
        if (parsed.is_object())
            return parsed;
        damage = QStringLiteral("not a JSON object");
    } catch (const StoredJsonError& error) {
        damage = QString::fromUtf8(error.what());
    }
    const QString aside = freeDamagedKey(store, key);
    // Copy and removal go in one update, and the next load then finds the key absent instead of
    // setting the same text aside again.
    store.apply(PreferenceUpdate().setString(aside, *text).remove(key));
    // Names the keys and the reason but does not print the stored text itself, which may hold
    // secrets.
    qCWarning(lcPairingStore).noquote() << QStringLiteral("Stored %1 damaged (%2), kept as %3; starting empty")
                                               .arg(key, damage, aside);
    return nlohmann::ordered_json::object();
}

void saveStoredObject(PreferenceStore& store, const QString& key, const nlohmann::ordered_json& value)
{
    store.setString(key, QString::fromStdString(value.dump()));
}

} // namespace nidora::pairing
