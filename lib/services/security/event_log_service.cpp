#include "services/security/event_log_service.h"

#include "platform/default_preference_store.h"
#include "services/settings/preference_keys.h"

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcEventLog, "nidora.eventlog")

namespace nidora {

namespace {

using Json = nlohmann::ordered_json;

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
    return at.toLocalTime();
}

// Nothing for an entry whose kind has no counterpart; throws for a malformed entry.
std::optional<SecurityEvent> decodeEvent(const Json& object)
{
    if (!object.is_object())
        throw std::runtime_error("entry is not an object");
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
    PreferenceStore& store = m_prefs.get();
    auto text = store.getString(QLatin1String(prefkeys::eventLog));
    if (!text)
        text = store.getString(QLatin1String(prefkeys::legacyEventLog));
    if (!text)
        co_return;
    try {
        const QByteArray utf8 = text->toUtf8();
        const Json stored = Json::parse(utf8.constBegin(), utf8.constEnd());
        if (!stored.is_array())
            throw std::runtime_error("not a JSON array");
        QList<SecurityEvent> loaded;
        for (const Json& entry : stored) {
            if (auto event = decodeEvent(entry))
                loaded << *event;
        }
        m_events = std::move(loaded);
        prune();
        writeThrough();
    } catch (const std::exception& error) {
        m_events.clear();
        qCWarning(lcEventLog).noquote() << "Event log load failed: " + QString::fromUtf8(error.what());
    }
    co_return;
}

QCoro::Task<> EventLogService::add(EventKind kind, const std::optional<QString>& label,
                                   const std::optional<QString>& roomPin)
{
    m_events << SecurityEvent{m_clock(), kind, roomPin, label};
    prune();
    writeThrough();
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> EventLogService::clear()
{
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
    const QDateTime oldest = m_clock().addSecs(-maxAgeSeconds);
    m_events.removeIf([&](const SecurityEvent& event) { return event.at < oldest; });
    if (m_events.size() > maxEvents)
        m_events.remove(0, m_events.size() - maxEvents);
}

void EventLogService::writeThrough()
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
    m_prefs.get().setString(QLatin1String(prefkeys::eventLog), QString::fromStdString(list.dump()));
}

} // namespace nidora
