#pragma once

#include "l10n/app_localizations.h"

namespace nidora {

class AppLocalizationsEn : public AppLocalizations
{
public:
    QString localeName() const override;
    QString defaultCameraName(int n) const override;

    // ---- Monitor screens ----
    QString stationTitle() const override;
    QString cameraScreen() const override;
    QString startingCamera() const override;
    QString fullscreen() const override;
    QString exitFullscreen() const override;
    QString pinForViewers() const override;
    QString pinCopied() const override;
    QString showCamera() const override;
    QString nightLight() const override;
    QString motionDetected() const override;
    QString loudSoundDetected() const override;
    QString motionOrSoundDetected() const override;
    QString monitoringSoundAndMotion() const override;
    QString viewerTitle() const override;
    QString backToAllCameras() const override;
    QString noCamera() const override;
    QString holdToTalk() const override;
    QString tapToTalk() const override;
    QString fourCamerasAlready() const override;
    QString switchCamera() const override;
    QString flashlight() const override;
    QString torchTurnsOffAutomatically() const override;
    QString screenModeDescription() const override;
    QString darkScreen() const override;
    QString statusReady() const override;
    QString statusWaitingForViewer() const override;
    QString statusConnecting() const override;
    QString statusConnected() const override;
    QString statusReconnecting() const override;
    QString statusError() const override;
    QString viewersCount(int count) const override;
    QString waitingForViewer(const QString& pin) const override;
    // ---- end of monitor screens ----
};

} // namespace nidora
