/*
 * Turns one JSON object in the preference store, keyed by pair id, into typed records and back.
 * Reads load the whole object and check an entry before handing it out. Changes load it, alter one
 * entry, save the whole object and then emit changed(), so a save that throws leaves before the
 * signal and listeners hear only of stored changes.
 */
#include "services/pairing/remembered_viewers.h"

#include "services/pairing/pairing_crypto.h"
#include "services/pairing/pairing_storage.h"

#include <algorithm>

namespace nidora::pairing {

using Json = nlohmann::ordered_json;

namespace {

QString key()
{
    return QLatin1String(RememberedViewers::storeKey);
}

// A bad pair id or secret rejects the entry, because it could not be used to recognise anyone. A
// bad name or time only leaves that field empty, so the viewer still counts.
std::optional<RememberedViewer> viewerFrom(const std::string& pairId, const Json& entry)
{
    // The object check must come first: value() throws on any other JSON type.
    if (!entry.is_object() || !entry.value("secret", Json()).is_string() || !isPairId(QString::fromStdString(pairId)))
        return std::nullopt;
    const auto secret = fromBase64Url(QString::fromStdString(entry["secret"].get<std::string>()), pairSecretBytes);
    if (!secret)
        return std::nullopt;
    const auto text = [&](const char* name) {
        const auto it = entry.find(name);
        return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    const auto time = [&](const char* name) {
        const auto it = entry.find(name);
        return it != entry.end() && it->is_number_integer() ? QDateTime::fromMSecsSinceEpoch(it->get<qint64>()) : QDateTime();
    };
    return RememberedViewer{QString::fromStdString(pairId), *secret, text("name"), time("firstAllowedMs"),
                            time("lastSeenMs")};
}

} // namespace

RememberedViewers::RememberedViewers(PreferenceStoreSource storeSource, Clock clock, QObject* parent)
    : QObject(parent)
    , m_prefs(std::move(storeSource))
    , m_clock(std::move(clock))
{
}

std::vector<RememberedViewer> RememberedViewers::all()
{
    std::vector<RememberedViewer> viewers;
    const Json stored = loadStoredObject(m_prefs.get(), key());
    // Entries that fail the check are left out of the result but stay in the store, since nothing
    // is written here.
    for (const auto& [pairId, entry] : stored.items()) {
        if (auto viewer = viewerFrom(pairId, entry))
            viewers.push_back(std::move(*viewer));
    }
    // Stable, so viewers with equal times keep their stored order.
    std::stable_sort(viewers.begin(), viewers.end(),
                     [](const auto& a, const auto& b) { return a.firstAllowed < b.firstAllowed; });
    return viewers;
}

std::optional<RememberedViewer> RememberedViewers::find(const QString& pairId)
{
    const Json stored = loadStoredObject(m_prefs.get(), key());
    const auto it = stored.find(pairId.toStdString());
    return it == stored.end() ? std::nullopt : viewerFrom(it.key(), *it);
}

void RememberedViewers::add(const QString& pairId, const QByteArray& secret, const QString& name)
{
    Json stored = loadStoredObject(m_prefs.get(), key());
    const qint64 now = m_clock().toMSecsSinceEpoch();
    // Replaces the whole entry: adding a known pair id again also starts its first allowed time
    // afresh.
    stored[pairId.toStdString()] = Json{{"secret", toBase64Url(secret).toStdString()},
                                        {"name", name.toStdString()},
                                        {"firstAllowedMs", now},
                                        {"lastSeenMs", now}};
    saveStoredObject(m_prefs.get(), key(), stored);
    Q_EMIT changed();
}

void RememberedViewers::markSeen(const QString& pairId)
{
    Json stored = loadStoredObject(m_prefs.get(), key());
    const auto it = stored.find(pairId.toStdString());
    // A damaged entry, such as a plain number, is left alone, since indexing it by name would
    // throw.
    if (it == stored.end() || !it->is_object())
        return;
    (*it)["lastSeenMs"] = m_clock().toMSecsSinceEpoch();
    saveStoredObject(m_prefs.get(), key(), stored);
    Q_EMIT changed();
}

bool RememberedViewers::forget(const QString& pairId)
{
    Json stored = loadStoredObject(m_prefs.get(), key());
    // An unknown pair id returns before the save, so nothing is written and no signal goes out.
    if (stored.erase(pairId.toStdString()) == 0)
        return false;
    saveStoredObject(m_prefs.get(), key(), stored);
    Q_EMIT changed();
    return true;
}

} // namespace nidora::pairing
