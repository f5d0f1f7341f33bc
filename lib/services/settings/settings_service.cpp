#include "services/settings/settings_service.h"

#include "config/defaults.h"
#include "platform/default_preference_store.h"
#include "services/settings/preference_keys.h"

namespace nidora {

SettingsService::SettingsService(PreferenceStoreSource storeSource, ConfigSource config, QObject* parent)
    : QObject(parent)
    , m_storeSource(std::move(storeSource))
    , m_config(std::move(config))
{
}

SettingsService& SettingsService::instance()
{
    static SettingsService service(defaultPreferenceStoreSource());
    return service;
}

QCoro::Task<> SettingsService::init()
{
    if (!m_prefs)
        m_prefs = m_storeSource();
    co_return;
}

VideoQuality SettingsService::videoQuality() const
{
    if (!m_prefs)
        return VideoQuality::high;
    return fromName<VideoQuality>(m_prefs->getString(QLatin1String(prefkeys::videoQuality)));
}

bool SettingsService::cryAlertsEnabled() const
{
    return m_prefs ? m_prefs->getBool(QLatin1String(prefkeys::cryAlertsEnabled)).value_or(true) : true;
}

bool SettingsService::keepScreenOn() const
{
    return m_prefs ? m_prefs->getBool(QLatin1String(prefkeys::keepScreenOn)).value_or(true) : true;
}

QCoro::Task<> SettingsService::setVideoQuality(VideoQuality quality)
{
    co_await init();
    m_prefs->setString(QLatin1String(prefkeys::videoQuality), name(quality));
    Q_EMIT changed();
}

QCoro::Task<> SettingsService::setCryAlertsEnabled(bool enabled)
{
    co_await init();
    m_prefs->setBool(QLatin1String(prefkeys::cryAlertsEnabled), enabled);
}

QCoro::Task<> SettingsService::setKeepScreenOn(bool keep)
{
    co_await init();
    m_prefs->setBool(QLatin1String(prefkeys::keepScreenOn), keep);
}

QUrl SettingsService::relayEndpoint() const
{
    return m_config().relayEndpoint();
}

QVariantList SettingsService::iceServers() const
{
    const AppConfig& config = m_config();
    QVariantList servers;
    const QString turnHost = config.turnHost;
    if (!turnHost.isEmpty()) {
        const QString turn = QStringLiteral("turn:%1:%2?transport=").arg(turnHost).arg(defaults::turnPort);
        servers << QVariantMap{
            {QStringLiteral("urls"), QStringList{turn + QStringLiteral("udp"), turn + QStringLiteral("tcp")}},
            {QStringLiteral("username"), config.turnUser},
            {QStringLiteral("credential"), config.turnCredential},
        };
    }
    QStringList publicStun;
    for (const QString& host : config.stunHosts.mid(0, 2))
        publicStun << QStringLiteral("stun:%1:%2").arg(host).arg(defaults::publicStunPort);
    if (!publicStun.isEmpty())
        servers << QVariantMap{{QStringLiteral("urls"), publicStun}};
    if (!turnHost.isEmpty()) {
        servers << QVariantMap{
            {QStringLiteral("urls"), QStringList{QStringLiteral("stun:%1:%2").arg(turnHost).arg(defaults::turnPort)}}};
    }
    return servers;
}

} // namespace nidora
