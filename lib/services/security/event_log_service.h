#pragma once

#include "platform/clock.h"
#include "platform/preference_store_handle.h"
#include "services/security/security_event.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace nidora {

// The device's short local history: connections, arming and accepted alerts. Kept to the last
// 7 days and 200 entries, written through to the preference store on every change.
class EventLogService : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxEvents = 200;
    static constexpr qint64 maxAgeSeconds = 7 * 24 * 60 * 60;

    explicit EventLogService(PreferenceStoreSource storeSource, Clock clock = &systemNow, QObject* parent = nullptr);

    static EventLogService& instance();

    // Loads the stored log (or migrates the older one). A damaged log is reported and left as it
    // is in the store; the in-memory log then stays empty.
    QCoro::Task<> init();
    QCoro::Task<> add(EventKind kind, const std::optional<QString>& label, const std::optional<QString>& roomPin);
    QCoro::Task<> clear();

    // Newest first.
    QList<SecurityEvent> events() const;

    // The stored form of one timestamp: local ISO-8601 without zone, with milliseconds.
    static QString formatTimestamp(const QDateTime& at);

Q_SIGNALS:
    void changed();

private:
    void prune();
    void writeThrough();

    PreferenceStoreHandle m_prefs;
    Clock m_clock;
    QList<SecurityEvent> m_events; // oldest first
};

} // namespace nidora
