/*
 * Keeps one pair per room inside a single stored JSON object, shaped as room to {"pairId",
 * "secret"} with the secret in base64url. Each call loads the whole object, and a change writes it
 * back whole, so nothing is cached between calls. Reading checks every part and treats a malformed
 * entry like an absent one.
 */
#include "services/pairing/camera_pairs.h"

#include "services/pairing/pairing_crypto.h"
#include "services/pairing/pairing_storage.h"

namespace nidora::pairing {

using Json = nlohmann::ordered_json;

namespace {

QString key()
{
    return QLatin1String(CameraPairs::storeKey);
}

} // namespace

CameraPairs::CameraPairs(PreferenceStoreSource storeSource)
    : m_prefs(std::move(storeSource))
{
}

std::optional<CameraPair> CameraPairs::find(const QString& room)
{
    const Json stored = loadStoredObject(m_prefs.get(), key());
    const auto it = stored.find(room.toStdString());
    if (it == stored.end() || !it->is_object())
        return std::nullopt;
    const Json pairId = it->value("pairId", Json());
    const Json secret = it->value("secret", Json());
    if (!pairId.is_string() || !secret.is_string() || !isPairId(QString::fromStdString(pairId.get<std::string>())))
        return std::nullopt;
    // Decoding demands the exact secret length, so a shortened or altered text yields no pair
    // rather than an unusable one.
    const auto secretBytes = fromBase64Url(QString::fromStdString(secret.get<std::string>()), pairSecretBytes);
    if (!secretBytes)
        return std::nullopt;
    return CameraPair{QString::fromStdString(pairId.get<std::string>()), *secretBytes};
}

void CameraPairs::save(const QString& room, const CameraPair& pair)
{
    // Loaded first because the write replaces the whole object; the other rooms' pairs would be
    // lost otherwise.
    Json stored = loadStoredObject(m_prefs.get(), key());
    stored[room.toStdString()] = Json{{"pairId", pair.pairId.toStdString()}, {"secret", toBase64Url(pair.secret).toStdString()}};
    saveStoredObject(m_prefs.get(), key(), stored);
}

void CameraPairs::forget(const QString& room)
{
    Json stored = loadStoredObject(m_prefs.get(), key());
    // An unknown room causes no write.
    if (stored.erase(room.toStdString()) > 0)
        saveStoredObject(m_prefs.get(), key(), stored);
}

} // namespace nidora::pairing
