/*
 * Keeps the PIN, label and time of the last joined room in the preference store, with a copy in
 * memory that the getters and displayTitle() read. The copy is empty until init() loads it or
 * save() fills it. save() and clear() write the store first, then the members, and then emit
 * changed(), so slots already see the new values.
 */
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
    // A missing time stays empty, while a stored 0 counts as a value and gives the start of 1970
    // UTC.
    m_savedAt = savedAtMs ? std::optional(QDateTime::fromMSecsSinceEpoch(*savedAtMs).toLocalTime()) : std::nullopt;
    Q_EMIT changed();
    co_return;
}

// The three keys go to the store in one update, and memory follows only once it is written, so a
// failed write never leaves a new PIN beside an old label, on disk or in memory.
QCoro::Task<> LastRoomService::save(std::optional<QString> label, QString pin)
{
    const QString trimmedPin = pin.trimmed();
    // Only the length is checked: " 123456 " is accepted as "123456", while "12345" returns before
    // the store is touched or changed() is emitted.
    if (trimmedPin.size() != 6)
        co_return;
    PreferenceStore& store = m_prefs.get();
    // A label of nothing but spaces counts as none, and its key is then removed so the previous
    // room's label cannot stay beside the new PIN.
    const QString trimmedLabel = label.value_or(QString()).trimmed();
    const std::optional<QString> newLabel = trimmedLabel.isEmpty() ? std::nullopt : std::optional(trimmedLabel);
    const QDateTime savedAt = m_clock();

    PreferenceUpdate update;
    update.setString(QLatin1String(prefkeys::lastRoomPin), trimmedPin);
    if (newLabel)
        update.setString(QLatin1String(prefkeys::lastRoomLabel), *newLabel);
    else
        update.remove(QLatin1String(prefkeys::lastRoomLabel));
    update.setInt(QLatin1String(prefkeys::lastRoomAtMs), savedAt.toMSecsSinceEpoch());
    store.apply(update);

    m_pin = trimmedPin;
    m_label = newLabel;
    m_savedAt = savedAt;
    Q_EMIT changed();
}

QCoro::Task<> LastRoomService::clear()
{
    PreferenceStore& store = m_prefs.get();
    // If this update throws, the members below keep their values and nothing is emitted.
    store.apply(PreferenceUpdate()
                    .remove(QLatin1String(prefkeys::lastRoomPin))
                    .remove(QLatin1String(prefkeys::lastRoomLabel))
                    .remove(QLatin1String(prefkeys::lastRoomAtMs)));
    m_pin.reset();
    m_label.reset();
    m_savedAt.reset();
    Q_EMIT changed();
    co_return;
}

QString LastRoomService::displayTitle(const AppLocalizations& texts) const
{
    // save() never stores an empty label, but init() takes the stored text as it is, so emptiness
    // is tested here too.
    if (m_label && !m_label->isEmpty())
        return *m_label;
    return texts.defaultCameraName(1);
}

} // namespace nidora
