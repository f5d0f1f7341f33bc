#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>

namespace nidora {

class SettingsService;

// The settings screen's copies of the user settings, read once when it opens and
// written through to the settings service at each change; the links and the version line.
class SettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool keepScreenOn READ keepScreenOn WRITE setKeepScreenOn NOTIFY keepScreenOnChanged)
    Q_PROPERTY(bool securityAlerts READ securityAlerts WRITE setSecurityAlerts NOTIFY securityAlertsChanged)
    Q_PROPERTY(bool connectionLostAlarm READ connectionLostAlarm WRITE setConnectionLostAlarm NOTIFY connectionLostAlarmChanged)
    // The camera station lets in every viewer with the PIN, without asking.
    Q_PROPERTY(bool allowAnyViewerWithPin READ allowAnyViewerWithPin WRITE setAllowAnyViewerWithPin NOTIFY allowAnyViewerWithPinChanged)
    // "low", "medium" or "high".
    Q_PROPERTY(QString videoQuality READ videoQuality WRITE setVideoQuality NOTIFY videoQualityChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
public:
    explicit SettingsModel(QObject* parent = nullptr);
    SettingsModel(SettingsService& settings, QObject* parent = nullptr);

    bool keepScreenOn() const { return m_keepScreenOn; }
    void setKeepScreenOn(bool keep);
    bool securityAlerts() const { return m_securityAlerts; }
    void setSecurityAlerts(bool enabled);
    bool connectionLostAlarm() const { return m_connectionLostAlarm; }
    void setConnectionLostAlarm(bool enabled);
    bool allowAnyViewerWithPin() const { return m_allowAnyViewerWithPin; }
    void setAllowAnyViewerWithPin(bool open);
    QString videoQuality() const { return m_videoQuality; }
    void setVideoQuality(const QString& quality);
    // "1.0.3+12": the app's version and build number; empty when unknown.
    QString versionText() const;

    // Opens one of the product's pages ("/privacy/", "/terms/", "/support/") in the browser.
    Q_INVOKABLE void openPage(const QString& path);

    // The product's web site, where the information pages live.
    static QUrl siteUrl();

Q_SIGNALS:
    void keepScreenOnChanged();
    void securityAlertsChanged();
    void connectionLostAlarmChanged();
    void allowAnyViewerWithPinChanged();
    void videoQualityChanged();
    void linkFailed();

private:
    // Stores a change; a failed write is logged (the screen keeps what the user chose).
    static void store(QCoro::Task<> write, const char* what);

    SettingsService& m_settings;
    bool m_keepScreenOn;
    bool m_securityAlerts;
    bool m_connectionLostAlarm;
    bool m_allowAnyViewerWithPin;
    QString m_videoQuality;
};

} // namespace nidora
