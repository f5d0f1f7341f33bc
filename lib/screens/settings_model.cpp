/*
 * Gives the settings screen its own copies of the user settings, filled once in the constructor. A
 * setter ignores an unchanged value, then updates the copy, emits its signal and hands the
 * service's write task to store(), which nobody waits for. The version line and the page links
 * stand apart from this and use build-time constants.
 */
#include "screens/settings_model.h"

#include "models/video_quality.h"
#include "screens/screens_log.h"
#include "services/settings/settings_service.h"

#include <QCoreApplication>
#include <QDesktopServices>

namespace nidora {

SettingsModel::SettingsModel(QObject* parent)
    : SettingsModel(SettingsService::instance(), parent)
{
}

SettingsModel::SettingsModel(SettingsService& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_keepScreenOn(settings.keepScreenOn())
    , m_securityAlerts(settings.cryAlertsEnabled())
    , m_connectionLostAlarm(settings.connectionLostAlarmEnabled())
    , m_allowAnyViewerWithPin(settings.allowAnyViewerWithPin())
    , m_videoQuality(name(settings.videoQuality()))
{
}

void SettingsModel::store(QCoro::Task<> write, const char* what)
{
    // The lambda captures nothing, because the task and the name must live in the coroutine's
    // frame until the write ends. Only the pointer of the name is copied, so callers must pass a
    // string literal or something that lives as long.
    [](QCoro::Task<> task, const char* setting) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::exception& error) {
            // Caught here because no caller awaits this coroutine, so an exception would otherwise
            // go unnoticed.
            qCWarning(lcScreens) << "Storing" << setting << "failed:" << error.what();
        }
    }(std::move(write), what);
}

void SettingsModel::setKeepScreenOn(bool keep)
{
    if (m_keepScreenOn == keep)
        return;
    m_keepScreenOn = keep;
    Q_EMIT keepScreenOnChanged();
    store(m_settings.setKeepScreenOn(keep), "keep screen on");
}

void SettingsModel::setSecurityAlerts(bool enabled)
{
    if (m_securityAlerts == enabled)
        return;
    m_securityAlerts = enabled;
    Q_EMIT securityAlertsChanged();
    // The screen's security alerts are the service's cry alerts; the constructor reads the same
    // setting, and the two must stay paired.
    store(m_settings.setCryAlertsEnabled(enabled), "security alerts");
}

void SettingsModel::setConnectionLostAlarm(bool enabled)
{
    if (m_connectionLostAlarm == enabled)
        return;
    m_connectionLostAlarm = enabled;
    Q_EMIT connectionLostAlarmChanged();
    store(m_settings.setConnectionLostAlarmEnabled(enabled), "connection-lost alarm");
}

void SettingsModel::setAllowAnyViewerWithPin(bool open)
{
    if (m_allowAnyViewerWithPin == open)
        return;
    m_allowAnyViewerWithPin = open;
    Q_EMIT allowAnyViewerWithPinChanged();
    store(m_settings.setAllowAnyViewerWithPin(open), "open station");
}

void SettingsModel::setVideoQuality(const QString& quality)
{
    const VideoQuality value = fromName<VideoQuality>(quality);
    // Converting to the enum and back rejects unknown text: whatever value fromName() gives for
    // "ultra", its name is not "ultra", so nothing is changed or stored.
    if (name(value) != quality || m_videoQuality == quality)
        return;
    m_videoQuality = quality;
    Q_EMIT videoQualityChanged();
    store(m_settings.setVideoQuality(value), "video quality");
}

QString SettingsModel::versionText() const
{
    const QString version = QStringLiteral(NIDORA_VERSION);
    const QString build = QStringLiteral(NIDORA_BUILD_NUMBER);
    if (version.isEmpty())
        return QString();
    // Without a build number the plus sign is left out too, giving "1.0.3" alone.
    return build.isEmpty() ? version : version + QLatin1Char('+') + build;
}

QUrl SettingsModel::siteUrl()
{
    return QUrl(QStringLiteral(NIDORA_SITE_URL));
}

void SettingsModel::openPage(const QString& path)
{
    QUrl url = siteUrl();
    // Replaces the whole path of the site address instead of appending to it, so callers pass the
    // full path with its leading slash.
    url.setPath(path);
    if (!QDesktopServices::openUrl(url))
        Q_EMIT linkFailed();
}

} // namespace nidora
