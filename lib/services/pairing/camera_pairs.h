#pragma once

#include "platform/preference_store_handle.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace nidora::pairing {

struct CameraPair
{
    QString pairId;
    QByteArray secret;
};

// A viewer's pair with each camera it remembers, by the camera's room PIN. Read through to the
// store on every call, as several cameras' sessions of one viewer share it.
class CameraPairs
{
public:
    static constexpr const char* storeKey = "camera_pairs_v1";

    explicit CameraPairs(PreferenceStoreSource storeSource);

    std::optional<CameraPair> find(const QString& room);
    // Replaces the room's pair; throws PreferenceStoreError when it cannot be kept.
    void save(const QString& room, const CameraPair& pair);
    void forget(const QString& room);

private:
    PreferenceStoreHandle m_prefs;
};

} // namespace nidora::pairing
