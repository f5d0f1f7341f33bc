/*
 * Answers settings reads straight from the preference store and keeps no copy of the values.
 * Getters go through held(), which may be null, and then fall back to a fixed default, while
 * init() and the setters go through get(). The relay endpoint and the ICE list come from the
 * configuration, asked for again on each call, and an override can replace the relay.
 */
#include "services/settings/settings_service.h"

#include "config/defaults.h"
#include "platform/default_preference_store.h"
#include "services/settings/preference_keys.h"

namespace nidora {

SettingsService::SettingsService(PreferenceStoreSource storeSource, ConfigSource config, QObject* parent)
    : QObject(parent)
    , m_prefs(std::move(storeSource))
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
    // Called only for its effect: the getters look at held() and never fetch the store themselves.
    m_prefs.get();
    co_return;
}

VideoQuality SettingsService::videoQuality() const
{
    const PreferenceStore* prefs = m_prefs.held();
    return prefs ? fromName<VideoQuality>(prefs->getString(QLatin1String(prefkeys::videoQuality))) : VideoQuality::high;
}

bool SettingsService::cryAlertsEnabled() const
{
    const PreferenceStore* prefs = m_prefs.held();
    // The default of true covers two cases, no store held yet and a key never written; only a
    // stored false turns the alerts off.
    return prefs ? prefs->getBool(QLatin1String(prefkeys::cryAlertsEnabled)).value_or(true) : true;
}

bool SettingsService::keepScreenOn() const
{
    const PreferenceStore* prefs = m_prefs.held();
    return prefs ? prefs->getBool(QLatin1String(prefkeys::keepScreenOn)).value_or(true) : true;
}

QCoro::Task<> SettingsService::setVideoQuality(VideoQuality quality)
{
    // init() has no step that suspends, so this wait ends at once and the value is written before
    // the setter returns to its caller.
    co_await init();
    m_prefs.get().setString(QLatin1String(prefkeys::videoQuality), name(quality));
    Q_EMIT changed();
}

QCoro::Task<> SettingsService::setCryAlertsEnabled(bool enabled)
{
    co_await init();
    m_prefs.get().setBool(QLatin1String(prefkeys::cryAlertsEnabled), enabled);
}

bool SettingsService::connectionLostAlarmEnabled() const
{
    const PreferenceStore* prefs = m_prefs.held();
    return prefs ? prefs->getBool(QLatin1String(prefkeys::connectionLostAlarmEnabled)).value_or(true) : true;
}

QCoro::Task<> SettingsService::setConnectionLostAlarmEnabled(bool enabled)
{
    co_await init();
    m_prefs.get().setBool(QLatin1String(prefkeys::connectionLostAlarmEnabled), enabled);
}

bool SettingsService::allowAnyViewerWithPin() const
{
    const PreferenceStore* prefs = m_prefs.held();
    // Unlike the other switches this one falls back to false, with no store as well as with no
    // stored value, so viewers are let in unasked only after an explicit true.
    return prefs && prefs->getBool(QLatin1String(prefkeys::allowAnyViewerWithPin)).value_or(false);
}

QCoro::Task<> SettingsService::setAllowAnyViewerWithPin(bool open)
{
    co_await init();
    m_prefs.get().setBool(QLatin1String(prefkeys::allowAnyViewerWithPin), open);
}

QCoro::Task<> SettingsService::setKeepScreenOn(bool keep)
{
    co_await init();
    m_prefs.get().setBool(QLatin1String(prefkeys::keepScreenOn), keep);
}

QUrl SettingsService::relayEndpoint() const
{
    // value_or() evaluates its argument first, so the configuration is read even when an override
    // wins.
    return m_relayOverride.value_or(m_config().relayEndpoint());
}

QVariantList SettingsService::iceServers() const
{
    const AppConfig& config = m_config();
    QVariantList servers;
    const QString turnHost = config.turnHost;
    if (!turnHost.isEmpty()) {
        // For a host H and port P this gives "turn:H:P?transport=", completed below with "udp" and
        // "tcp" as two URLs sharing one username and credential.
        const QString turn = QStringLiteral("turn:%1:%2?transport=").arg(turnHost).arg(defaults::turnPort);
        servers << QVariantMap{
            {QStringLiteral("urls"), QStringList{turn + QStringLiteral("udp"), turn + QStringLiteral("tcp")}},
            {QStringLiteral("username"), config.turnUser},
            {QStringLiteral("credential"), config.turnCredential},
        };
    }
    QStringList publicStun;
    // mid() copes with shorter lists, so zero, one or two hosts are used and further ones are
    // ignored.
    for (const QString& host : config.stunHosts.mid(0, 2))
        publicStun << QStringLiteral("stun:%1:%2").arg(host).arg(defaults::publicStunPort);
    if (!publicStun.isEmpty())
        servers << QVariantMap{{QStringLiteral("urls"), publicStun}};
    if (!turnHost.isEmpty()) {
        servers << QVariantMap{
            {QStringLiteral("urls"), QStringList{QStringLiteral("stun:%1:%2").arg(turnHost).arg(defaults::turnPort)}}};
    }
    // With a TURN host and three STUN hosts configured, the list has three entries holding two,
    // two and one URLs; with neither it is empty.
    return servers;
}

} // namespace nidora
