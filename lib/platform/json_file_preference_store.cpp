#include "platform/json_file_preference_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcPreferences, "nidora.preferences")

namespace nidora {

JsonFilePreferenceStore::JsonFilePreferenceStore(QString filePath)
    : m_filePath(std::move(filePath))
{
    load();
}

void JsonFilePreferenceStore::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Unreadable is not damaged: keep the file and refuse to run over it on the next write.
        throw PreferenceStoreError("Preference store unreadable: " + m_filePath.toStdString() + ": "
                                   + file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    file.close();
    auto parsed = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (parsed.is_object()) {
        m_values = std::move(parsed);
        return;
    }
    const QString aside = m_filePath + QStringLiteral(".damaged");
    QFile::remove(aside);
    const bool kept = QFile::rename(m_filePath, aside);
    qCWarning(lcPreferences).noquote() << "Preference store damaged, starting empty:" << m_filePath
                                       << (kept ? "(kept as " + aside + ")" : QStringLiteral("(could not keep a copy)"));
}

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
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return value->get<qint64>();
}

void JsonFilePreferenceStore::setString(const QString& key, const QString& value)
{
    put(key, value.toStdString());
}

void JsonFilePreferenceStore::setBool(const QString& key, bool value)
{
    put(key, value);
}

void JsonFilePreferenceStore::setInt(const QString& key, qint64 value)
{
    put(key, value);
}

void JsonFilePreferenceStore::remove(const QString& key)
{
    if (!find(key))
        return;
    nlohmann::json next = m_values;
    next.erase(key.toStdString());
    save(next);
    m_values = std::move(next);
}

// Memory changes only after the file has it, so a failed write leaves both as they were.
void JsonFilePreferenceStore::put(const QString& key, nlohmann::json value)
{
    nlohmann::json next = m_values;
    next[key.toStdString()] = std::move(value);
    save(next);
    m_values = std::move(next);
}

void JsonFilePreferenceStore::save(const nlohmann::json& values) const
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    const std::string text = values.dump(2);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())
        || !file.commit()) {
        throw PreferenceStoreError("Preference store write failed: " + m_filePath.toStdString() + ": "
                                   + file.errorString().toStdString());
    }
}

} // namespace nidora
