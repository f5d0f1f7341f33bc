#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QJSEngine;
class QQmlEngine;

namespace nidora {

// The text catalogue: one member per user-visible text, one implementation per language.
// Screens reach the catalogue of the app's locale as the QML singleton `AppLocalizations`.
//
// New texts: declare them here in the block of their screen, then define them in
// app_localizations_en.cpp and app_localizations_sk.cpp.
class AppLocalizations : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AppLocalizations)
    QML_SINGLETON
public:
    ~AppLocalizations() override = default;

    // The catalogue of the app's locale (resolveAppLocale of the default QLocale), C++-owned.
    static AppLocalizations* create(QQmlEngine*, QJSEngine*);
    // The app's locale: the device's (QLocale's default, which tests may set) when supported.
    static QLocale appLocale();
    static const AppLocalizations& current();

    Q_INVOKABLE virtual QString localeName() const = 0;
    Q_INVOKABLE virtual QString appTitle() const;
    // The name of the n-th paired camera when it has no name of its own.
    Q_INVOKABLE virtual QString defaultCameraName(int n) const = 0;

    // Roles
    Q_INVOKABLE virtual QString cameraRoleLabel() const = 0;
    Q_INVOKABLE virtual QString cameraRoleSubtitle() const = 0;
    Q_INVOKABLE virtual QString viewerRoleLabel() const = 0;
    Q_INVOKABLE virtual QString viewerRoleSubtitle() const = 0;
    Q_INVOKABLE virtual QString desktopViewerRoleSubtitle() const = 0;

    // Role selection
    Q_INVOKABLE virtual QString chooseRole() const = 0;
    Q_INVOKABLE virtual QString desktopViewerExplanation() const = 0;
    Q_INVOKABLE virtual QString permissionsRequired() const = 0;

    // Pairing
    Q_INVOKABLE virtual QString addAnotherCamera() const = 0;
    Q_INVOKABLE virtual QString startCamera() const = 0;
    Q_INVOKABLE virtual QString connectWithPin() const = 0;
    Q_INVOKABLE virtual QString cameraPairingExplanation() const = 0;
    Q_INVOKABLE virtual QString cameraPairingPinNote() const = 0;
    Q_INVOKABLE virtual QString viewerPairingExplanation() const = 0;
    Q_INVOKABLE virtual QString pinHint() const;
    Q_INVOKABLE virtual QString cameraNameLabel() const = 0;
    Q_INVOKABLE virtual QString cameraNameHint() const = 0;
    Q_INVOKABLE virtual QString addCamera() const = 0;
    Q_INVOKABLE virtual QString connectButton() const = 0;
    Q_INVOKABLE virtual QString rejoin(const QString& title) const = 0;
    Q_INVOKABLE virtual QString rejoinDetails(const QString& lastDigits, const QDateTime& savedAt) const = 0;
    Q_INVOKABLE virtual QString forgetSavedRoom() const = 0;
    Q_INVOKABLE virtual QString orEnterNewPin() const = 0;
    Q_INVOKABLE virtual QString pinMustBeSixDigits() const = 0;
    Q_INVOKABLE virtual QString cameraAlreadyConnected() const = 0;
    Q_INVOKABLE virtual QString maxCamerasReached() const = 0;
    Q_INVOKABLE virtual QString couldNotRejoin() const = 0;
    Q_INVOKABLE virtual QString connectionFailed(const QString& detail) const = 0;

    // Settings
    Q_INVOKABLE virtual QString settings() const = 0;
    Q_INVOKABLE virtual QString monitoringSection() const = 0;
    Q_INVOKABLE virtual QString keepScreenOn() const = 0;
    Q_INVOKABLE virtual QString keepScreenOnSubtitle() const = 0;
    Q_INVOKABLE virtual QString securityAlerts() const = 0;
    Q_INVOKABLE virtual QString securityAlertsSubtitle() const = 0;
    Q_INVOKABLE virtual QString videoQuality() const = 0;
    Q_INVOKABLE virtual QString videoQualitySubtitle() const = 0;
    Q_INVOKABLE virtual QString qualityLow() const = 0;
    Q_INVOKABLE virtual QString qualityMedium() const = 0;
    Q_INVOKABLE virtual QString qualityHigh() const = 0;
    Q_INVOKABLE virtual QString aboutSection() const = 0;
    Q_INVOKABLE virtual QString privacyPolicy() const = 0;
    Q_INVOKABLE virtual QString termsOfUse() const = 0;
    Q_INVOKABLE virtual QString support() const = 0;
    Q_INVOKABLE virtual QString version(const QString& version) const = 0;
    Q_INVOKABLE virtual QString couldNotOpenLink() const = 0;

    static const QStringList& supportedLanguages(); // "en", "sk", in that order

protected:
    AppLocalizations() = default;
};

// The language code in canonical form (deprecated subtags replaced), country and script dropped.
QString canonicalLanguageCode(const QLocale& locale);

// Throws std::invalid_argument naming the locale when its language is not supported.
const AppLocalizations& lookupAppLocalizations(const QLocale& locale);

// The supported locale matching the device's language; English when none does or there is none.
QLocale resolveAppLocale(const std::optional<QLocale>& deviceLocale);

// Loader of the catalogue for the screens' localization scope.
class AppLocalizationsDelegate
{
public:
    bool isSupported(const QLocale& locale) const;
    const AppLocalizations& load(const QLocale& locale) const;
    bool shouldReload(const AppLocalizationsDelegate& old) const;
};

} // namespace nidora
