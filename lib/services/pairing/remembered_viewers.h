#pragma once

#include "platform/clock.h"
#include "platform/preference_store_handle.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>

#include <optional>
#include <vector>

namespace nidora::pairing {

struct RememberedViewer
{
    QString pairId;
    QByteArray secret;
    QString name;
    QDateTime firstAllowed;
    QDateTime lastSeen;
};

// The viewers a camera station has let in and recognises again, read through to the store on
// every call so several holders of one store never overwrite each other's changes. Writes throw
// PreferenceStoreError and then change nothing.
class RememberedViewers : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* storeKey = "remembered_viewers_v1";

    explicit RememberedViewers(PreferenceStoreSource storeSource, Clock clock = &systemNow, QObject* parent = nullptr);

    // First allowed first.
    std::vector<RememberedViewer> all();
    std::optional<RememberedViewer> find(const QString& pairId);
    // Remembers a viewer just allowed (first allowed and last seen: now).
    void add(const QString& pairId, const QByteArray& secret, const QString& name);
    // The viewer proved itself again.
    void markSeen(const QString& pairId);
    bool forget(const QString& pairId);

Q_SIGNALS:
    void changed();

private:
    PreferenceStoreHandle m_prefs;
    Clock m_clock;
};

} // namespace nidora::pairing
