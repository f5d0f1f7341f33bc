#pragma once

#include "config/app_config.h"
#include "models/video_quality.h"
#include "platform/preference_store_handle.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <QVariantList>

#include <optional>

namespace nidora {

// The three user settings over the preference store, and the configured relay and ICE servers.
// Reads before init() give the defaults; writes before init() wait for it and still land.
class SettingsService : public QObject
{
    Q_OBJECT
public:
    using ConfigSource = std::function<const AppConfig&()>;

    explicit SettingsService(PreferenceStoreSource storeSource, ConfigSource config = &AppConfig::current,
                             QObject* parent = nullptr);

    static SettingsService& instance();

    QCoro::Task<> init();

    VideoQuality videoQuality() const;
    bool cryAlertsEnabled() const;
    bool keepScreenOn() const;
    // The alarm when an armed viewer's camera stays lost; on unless turned off.
    bool connectionLostAlarmEnabled() const;
    // Station: every viewer with the PIN is let in without asking; off unless turned on.
    bool allowAnyViewerWithPin() const;

    QCoro::Task<> setVideoQuality(VideoQuality quality);
    QCoro::Task<> setCryAlertsEnabled(bool enabled);
    QCoro::Task<> setKeepScreenOn(bool keep);
    QCoro::Task<> setConnectionLostAlarmEnabled(bool enabled);
    QCoro::Task<> setAllowAnyViewerWithPin(bool open);

    // The relay every call of this process goes to: the one the run was started with, else the
    // configured one.
    QUrl relayEndpoint() const;
    void setRelayEndpointOverride(std::optional<QUrl> endpoint) { m_relayOverride = std::move(endpoint); }
    // TURN first, then public STUN, then STUN on the TURN host; entries whose host is not
    // configured are left out rather than sent as broken URLs.
    QVariantList iceServers() const;

Q_SIGNALS:
    // Only a change of the video quality notifies.
    void changed();

private:
    PreferenceStoreHandle m_prefs;
    ConfigSource m_config;
    std::optional<QUrl> m_relayOverride;
};

} // namespace nidora
