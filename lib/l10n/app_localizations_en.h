#pragma once

#include "l10n/app_localizations.h"

namespace nidora {

class AppLocalizationsEn : public AppLocalizations
{
    Q_OBJECT
public:
    QString localeName() const override;
    QString defaultCameraName(int n) const override;

    // Roles
    QString cameraRoleLabel() const override;
    QString cameraRoleSubtitle() const override;
    QString viewerRoleLabel() const override;
    QString viewerRoleSubtitle() const override;
    QString desktopViewerRoleSubtitle() const override;

    // Role selection
    QString chooseRole() const override;
    QString desktopViewerExplanation() const override;
    QString permissionsRequired() const override;

    // Pairing
    QString addAnotherCamera() const override;
    QString startCamera() const override;
    QString connectWithPin() const override;
    QString cameraPairingExplanation() const override;
    QString cameraPairingPinNote() const override;
    QString viewerPairingExplanation() const override;
    QString cameraNameLabel() const override;
    QString cameraNameHint() const override;
    QString addCamera() const override;
    QString connectButton() const override;
    QString rejoin(const QString& title) const override;
    QString rejoinDetails(const QString& lastDigits, const QDateTime& savedAt) const override;
    QString forgetSavedRoom() const override;
    QString orEnterNewPin() const override;
    QString pinMustBeSixDigits() const override;
    QString cameraAlreadyConnected() const override;
    QString maxCamerasReached() const override;
    QString couldNotRejoin() const override;
    QString connectionFailed(const QString& detail) const override;

    // Settings
    QString settings() const override;
    QString monitoringSection() const override;
    QString keepScreenOn() const override;
    QString keepScreenOnSubtitle() const override;
    QString securityAlerts() const override;
    QString securityAlertsSubtitle() const override;
    QString videoQuality() const override;
    QString videoQualitySubtitle() const override;
    QString qualityLow() const override;
    QString qualityMedium() const override;
    QString qualityHigh() const override;
    QString aboutSection() const override;
    QString privacyPolicy() const override;
    QString termsOfUse() const override;
    QString support() const override;
    QString version(const QString& version) const override;
    QString couldNotOpenLink() const override;
};

} // namespace nidora
