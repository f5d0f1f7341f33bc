#include "services/settings/last_room_service.h"

#include "l10n/app_localizations.h"
#include "platform/default_preference_store.h"
#include "services/settings/preference_keys.h"

namespace nidora {

LastRoomService::LastRoomService(PreferenceStoreSource storeSource, Clock clock, QObject* parent)
    : QObject(parent)
    , m_prefs(std::move(storeSource))
    , m_clock(std::move(clock))
{
}

LastRoomService& LastRoomService::instance()
{
    static LastRoomService service(defaultPreferenceStoreSource());
    return service;
}

QCoro::Task<> LastRoomService::init()
{
    PreferenceStore& store = m_prefs.get();
    m_pin = store.getString(QLatin1String(prefkeys::lastRoomPin));
    m_label = store.getString(QLatin1String(prefkeys::lastRoomLabel));
    const auto savedAtMs = store.getInt(QLatin1String(prefkeys::lastRoomAtMs));
    m_savedAt = savedAtMs ? std::optional(QDateTime::fromMSecsSinceEpoch(*savedAtMs).toLocalTime()) : std::nullopt;
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> LastRoomService::save(const std::optional<QString>& label, const QString& pin)
{
    const QString trimmedPin = pin.trimmed();
    if (trimmedPin.size() != 6)
        co_return;
    PreferenceStore& store = m_prefs.get();
    const QString trimmedLabel = label.value_or(QString()).trimmed();
    m_pin = trimmedPin;
    m_label = trimmedLabel.isEmpty() ? std::nullopt : std::optional(trimmedLabel);
    m_savedAt = m_clock();

    store.setString(QLatin1String(prefkeys::lastRoomPin), trimmedPin);
    if (m_label)
        store.setString(QLatin1String(prefkeys::lastRoomLabel), *m_label);
    else
        store.remove(QLatin1String(prefkeys::lastRoomLabel));
    store.setInt(QLatin1String(prefkeys::lastRoomAtMs), m_savedAt->toMSecsSinceEpoch());
    Q_EMIT changed();
}

QCoro::Task<> LastRoomService::clear()
{
    PreferenceStore& store = m_prefs.get();
    m_pin.reset();
    m_label.reset();
    m_savedAt.reset();
    store.remove(QLatin1String(prefkeys::lastRoomPin));
    store.remove(QLatin1String(prefkeys::lastRoomLabel));
    store.remove(QLatin1String(prefkeys::lastRoomAtMs));
    Q_EMIT changed();
    co_return;
}

QString LastRoomService::displayTitle(const AppLocalizations& texts) const
{
    if (m_label && !m_label->isEmpty())
        return *m_label;
    return texts.defaultCameraName(1);
}

} // namespace nidora
