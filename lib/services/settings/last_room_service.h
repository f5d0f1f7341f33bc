#pragma once

#include "platform/clock.h"
#include "platform/preference_store_handle.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace nidora {

class AppLocalizations;

// The last camera station this device joined as a viewer, for one-tap rejoin.
class LastRoomService : public QObject
{
    Q_OBJECT
public:
    explicit LastRoomService(PreferenceStoreSource storeSource, Clock clock = &systemNow, QObject* parent = nullptr);

    static LastRoomService& instance();

    QCoro::Task<> init();
    // Remembers a room; a PIN that is not 6 characters once trimmed changes nothing.
    QCoro::Task<> save(std::optional<QString> label, QString pin);
    QCoro::Task<> clear();

    const std::optional<QString>& pin() const { return m_pin; }
    const std::optional<QString>& label() const { return m_label; }
    const std::optional<QDateTime>& savedAt() const { return m_savedAt; }
    // The label, or the default name of camera 1 in the current language.
    QString displayTitle(const AppLocalizations& texts) const;

Q_SIGNALS:
    void changed();

private:

    PreferenceStoreHandle m_prefs;
    Clock m_clock;
    std::optional<QString> m_pin;
    std::optional<QString> m_label;
    std::optional<QDateTime> m_savedAt;
};

} // namespace nidora
