/*
 * Keeps a log of events in memory, oldest first, and mirrors it as a JSON array in the preference
 * store. Stored text passes through decodeLog(), which turns entries into events and notes what it
 * could not read, to load(), which trims the list and writes it back. add() and clear() load
 * first, change the list, write the whole of it and then emit changed(). An entry that fails to
 * decode costs only itself, and a damaged text under the current key is copied to another key in
 * the update that replaces it.
 */
#include "services/security/event_log_service.h"

#include "platform/default_preference_store.h"
#include "platform/stored_json.h"
#include "services/settings/preference_keys.h"

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcEventLog, "nidora.eventlog")

namespace nidora {

namespace {

using Json = nlohmann::ordered_json;

// A missing key and a null both read as nothing; a value of another type throws, which makes
// decodeLog() count the whole entry as unreadable.
std::optional<QString> optionalText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" is not a string");
    return QString::fromStdString(it->get<std::string>());
}

std::optional<EventKind> storedKind(const QString& text)
{
    // Names of the older log: the start of crying was a loud sound; the rest has no counterpart.
    if (text == QLatin1String("cryStart"))
        return EventKind::sound;
    if (text == QLatin1String("cryEnd") || text == QLatin1String("quietStart") || text == QLatin1String("awake"))
        return std::nullopt;
    return eventKindFromName(text);
}

QDateTime parseTimestamp(const std::optional<QString>& text)
{
    if (!text)
        throw std::runtime_error("\"at\" is missing");
    QDateTime at = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!at.isValid())
        throw std::runtime_error("\"at\" is not a date-time: " + text->toStdString());
    // Text with an offset or a Z is converted here: 10:00Z reads as 12:00 on a device at UTC+2.
    // Text without one, as formatTimestamp() writes it, is already taken as local time.
    return at.toLocalTime();
}

// Nothing for an entry whose kind has no counterpart; throws for a malformed entry.
std::optional<SecurityEvent> decodeEvent(const Json& object)
{
    if (!object.is_object())
        throw std::runtime_error("entry is not an object");
    // The kind is settled before the time, so an entry of an unknown kind is skipped quietly even
    // when its time is malformed, and does not count as damage.
    const auto kind = storedKind(optionalText(object, "kind").value_or(QString()));
    if (!kind)
        return std::nullopt;
    const QDateTime at = parseTimestamp(optionalText(object, "at"));
    return SecurityEvent{at, *kind, optionalText(object, "roomPin"), optionalText(object, "label")};
}

Json encodeText(const std::optional<QString>& text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

struct DecodedLog
{
    QList<SecurityEvent> events; // every entry that reads well, oldest first
    QString damage; // why some or all of the text could not be read; empty when all could
};

DecodedLog decodeLog(const QString& text)
{
    DecodedLog log;
    try {
        const Json stored = parseStoredJson<Json>(text.toUtf8());
        if (!stored.is_array())
            throw std::runtime_error("not a JSON array");
        int unreadable = 0;
        for (const Json& entry : stored) {
            try {
                if (auto event = decodeEvent(entry))
                    log.events << *event;
            } catch (const std::exception& error) {
                // Only the first failure is quoted; with three bad entries the text is its message
                // followed by "; 2 more unreadable entries".
                if (unreadable++ == 0)
                    log.damage = QString::fromUtf8(error.what());
            }
        }
        if (unreadable > 1)
            log.damage += QStringLiteral("; %1 more unreadable entries").arg(unreadable - 1);
    } catch (const std::exception& error) {
        log.damage = QString::fromUtf8(error.what());
    }
    return log;
}

// The first key under which no damaged log is kept yet, so an earlier kept text is never replaced.
QString freeDamagedKey(const PreferenceStore& store)
{
    const QString base = QLatin1String(prefkeys::damagedEventLog);
    for (int number = 1;; ++number) {
        // The first copy uses the plain key and later ones a suffix from _2 on: with the plain key
        // and _2 taken, the text goes under _3.
        const QString key = number == 1 ? base : base + QLatin1Char('_') + QString::number(number);
        if (!store.getString(key))
            return key;
    }
}

} // namespace

EventLogService::EventLogService(PreferenceStoreSource storeSource, Clock clock, QObject* parent)
    : QObject(parent)
    , m_prefs(std::move(storeSource))
    , m_clock(std::move(clock))
{
}

EventLogService& EventLogService::instance()
{
    static EventLogService service(defaultPreferenceStoreSource());
    return service;
}

QString EventLogService::formatTimestamp(const QDateTime& at)
{
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QCoro::Task<> EventLogService::init()
{
    m_prefs.get(); // a store that cannot be obtained fails start-up
    try {
        load();
    } catch (const PreferenceStoreError& error) {
        // Not loaded: the next add() or clear() loads again, and its caller gets the error.
        qCWarning(lcEventLog).noquote() << "Event log load failed: " + QString::fromUtf8(error.what());
    }
    co_return;
}

void EventLogService::load()
{
    if (m_loaded)
        return;
    PreferenceStore& store = m_prefs.get();
    bool legacy = false;
    auto text = store.getString(QLatin1String(prefkeys::eventLog));
    if (!text) {
        text = store.getString(QLatin1String(prefkeys::legacyEventLog));
        legacy = text.has_value();
    }
    if (!text) {
        m_loaded = true;
        return;
    }

    const DecodedLog decoded = decodeLog(*text);
    m_events = decoded.events;
    prune();
    PreferenceUpdate update;
    // The legacy key is never written, so its text needs no copy.
    const std::optional<QString> keptUnder =
        !decoded.damage.isEmpty() && !legacy ? std::optional(freeDamagedKey(store)) : std::nullopt;
    if (keptUnder)
        update.setString(*keptUnder, *text);
    // The trimmed log goes out in one update with the copy. This also brings a legacy text under
    // the current key, which the next load looks up first.
    update.setString(QLatin1String(prefkeys::eventLog), encoded());
    try {
        store.apply(update);
    } catch (...) {
        // Drops the events of the failed load; m_loaded stays false, so the next call reads the
        // store again.
        m_events.clear();
        throw;
    }
    m_loaded = true;
    if (!decoded.damage.isEmpty()) {
        const QString kept = keptUnder ? "; the stored text is kept under \"" + *keptUnder + '"' : QString();
        qCWarning(lcEventLog).noquote() << "Event log load failed: " + decoded.damage
                                               + QStringLiteral(" (entries kept: %1%2)").arg(decoded.events.size()).arg(kept);
    }
}

QCoro::Task<> EventLogService::add(EventKind kind, std::optional<QString> label, std::optional<QString> roomPin)
{
    // Without this, the write below would replace a stored log not read yet with the new entry
    // alone.
    load();
    m_events << SecurityEvent{m_clock(), kind, roomPin, label};
    prune();
    writeThrough();
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> EventLogService::clear()
{
    // Loading comes first even though the list is emptied, because load() is what saves a copy of
    // a damaged text before the write replaces it.
    load();
    m_events.clear();
    writeThrough();
    Q_EMIT changed();
    co_return;
}

QList<SecurityEvent> EventLogService::events() const
{
    QList<SecurityEvent> newestFirst(m_events.crbegin(), m_events.crend());
    return newestFirst;
}

void EventLogService::prune()
{
    // Age goes first, then count. An entry exactly maxAgeSeconds old stays, and the surplus is cut
    // from the front, where the oldest entries are: three over maxEvents removes the first three.
    const QDateTime oldest = m_clock().addSecs(-maxAgeSeconds);
    m_events.removeIf([&](const SecurityEvent& event) { return event.at < oldest; });
    if (m_events.size() > maxEvents)
        m_events.remove(0, m_events.size() - maxEvents);
}

QString EventLogService::encoded() const
{
    Json list = Json::array();
    for (const SecurityEvent& event : std::as_const(m_events)) {
        Json entry;
        entry["at"] = formatTimestamp(event.at).toStdString();
        entry["kind"] = name(event.kind).toStdString();
        entry["roomPin"] = encodeText(event.roomPin);
        entry["label"] = encodeText(event.label);
        list.push_back(std::move(entry));
    }
    return QString::fromStdString(list.dump());
}

void EventLogService::writeThrough()
{
    m_prefs.get().setString(QLatin1String(prefkeys::eventLog), encoded());
}

} // namespace nidora
