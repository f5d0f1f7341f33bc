/*
 * Keeps preferences in memory as one JSON object and mirrors it to a file. The constructor reads
 * the file once; after that the getters answer from memory, and apply() edits a copy and hands it
 * whole to save(). A missing file means an empty store, damaged content is reported and the store
 * starts empty, and a file that exists but cannot be opened makes the constructor throw.
 */
#include "platform/json_file_preference_store.h"

#include "platform/stored_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <type_traits>
#include <variant>

Q_LOGGING_CATEGORY(lcPreferences, "nidora.preferences")

namespace nidora {

JsonFilePreferenceStore::JsonFilePreferenceStore(QString filePath, Access access)
    : m_filePath(std::move(filePath))
    , m_access(access)
{
    load();
}

void JsonFilePreferenceStore::load()
{
    QFile file(m_filePath);
    // First start: m_values stays the empty object, and the file appears with the first update
    // that changes something.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Unreadable is not damaged: keep the file and refuse to run over it on the next write.
        throw PreferenceStoreError("Preference store unreadable: " + m_filePath.toStdString() + ": "
                                   + file.errorString().toStdString());
    }
    QString damage;
    try {
        // A huge file is refused before it is read into memory.
        if (file.size() > maxStoredJsonBytes)
            throw StoredJsonError("larger than " + std::to_string(maxStoredJsonBytes) + " bytes");
        auto parsed = parseStoredJson(file.readAll());
        // Valid JSON such as an array or a bare number is still refused, since lookups and updates
        // need an object with keys.
        if (parsed.is_object()) {
            m_values = std::move(parsed);
            return;
        }
        damage = QStringLiteral("not a JSON object");
    } catch (const StoredJsonError& error) {
        damage = QString::fromUtf8(error.what());
    }
    // Closed before the rename, because Windows does not rename a file that is still open.
    file.close();
    const auto aside = keepDamagedCopy();
    qCWarning(lcPreferences).noquote() << "Preference store damaged (" + damage + "), starting empty:" << m_filePath
                                       << (aside ? "(kept as " + *aside + ")" : QStringLiteral("(could not keep a copy)"));
}

std::optional<QString> JsonFilePreferenceStore::keepDamagedCopy() const
{
    // rename() never replaces an existing file, so a copy kept earlier stays as it is.
    const QString base = m_filePath + QStringLiteral(".damaged");
    // Takes the first free name: with ".damaged" and ".damaged.2" present, number reaches 3 and
    // the file becomes ".damaged.3".
    for (int number = 1;; ++number) {
        const QString aside = number == 1 ? base : base + QLatin1Char('.') + QString::number(number);
        if (QFile::exists(aside))
            continue;
        if (!QFile::rename(m_filePath, aside))
            return std::nullopt;
        return aside;
    }
}

// The pointer leads into m_values, so it must not be kept across an apply(), which replaces that
// object.
const nlohmann::json* JsonFilePreferenceStore::find(const QString& key) const
{
    const auto it = m_values.find(key.toStdString());
    return it == m_values.end() ? nullptr : &*it;
}

std::optional<QString> JsonFilePreferenceStore::getString(const QString& key) const
{
    const auto* value = find(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<bool> JsonFilePreferenceStore::getBool(const QString& key) const
{
    const auto* value = find(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<qint64> JsonFilePreferenceStore::getInt(const QString& key) const
{
    const auto* value = find(key);
    // True for signed and unsigned integers alike, which matters because the parser stores 5 as
    // unsigned. A 5.0 in the file is a floating-point value and reads as nothing.
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return value->get<qint64>();
}

// Memory changes only after the file has it, so a failed write leaves both as they were.
void JsonFilePreferenceStore::apply(const PreferenceUpdate& update)
{
    nlohmann::json next = m_values;
    // Changes run in the order given, so setting a key and then removing it leaves it absent.
    // Erasing an absent key does nothing.
    for (const auto& [key, value] : update.changes()) {
        const std::string name = key.toStdString();
        std::visit(
            [&](const auto& given) {
                using Given = std::decay_t<decltype(given)>;
                if constexpr (std::is_same_v<Given, PreferenceUpdate::Removal>)
                    next.erase(name);
                else if constexpr (std::is_same_v<Given, QString>)
                    next[name] = given.toStdString();
                else
                    next[name] = given;
            },
            value);
    }
    // An update that leaves every value as it was does not touch the file.
    if (next == m_values)
        return;
    save(next);
    m_values = std::move(next);
}

void JsonFilePreferenceStore::save(const nlohmann::json& values) const
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    const std::string text = values.dump(2);
    bool written = file.open(QIODevice::WriteOnly);
    // Restricted before anything is written into the new file, so no other reader ever finds it open.
    if (written && m_access == Access::ownerOnly)
        written = file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Each step runs only if the one before succeeded. QSaveFile writes to a temporary file and
    // replaces the real one in commit(), so after a short write the temporary file is dropped and
    // the old content stays.
    written = written && file.write(text.data(), qint64(text.size())) == qint64(text.size()) && file.commit();
    if (!written) {
        throw PreferenceStoreError("Preference store write failed: " + m_filePath.toStdString() + ": "
                                   + file.errorString().toStdString());
    }
}

} // namespace nidora
