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

    // Loads the stored log (or migrates the older one); later calls do nothing. Every entry that
    // reads well is kept; when some do not, the stored text is first kept aside unchanged under
    // "event_log_v1_damaged" (then "..._2", ...) in the same store write that rewrites the log.
    QCoro::Task<> init();
    // Both load the stored log first when init() has not, so they never write over it unread.
    QCoro::Task<> add(EventKind kind, std::optional<QString> label, std::optional<QString> roomPin);
    QCoro::Task<> clear();

    // Newest first.
    QList<SecurityEvent> events() const;

    // The stored form of one timestamp: local ISO-8601 without zone, with milliseconds.
    static QString formatTimestamp(const QDateTime& at);

Q_SIGNALS:
    void changed();

private:
    void load();
    void prune();
    QString encoded() const;
    void writeThrough();

    PreferenceStoreHandle m_prefs;
    Clock m_clock;
    QList<SecurityEvent> m_events; // oldest first
    bool m_loaded = false;
};

} // namespace nidora
