#include "l10n/app_localizations_en.h"

namespace nidora {

QString AppLocalizationsEn::localeName() const
{
    return QStringLiteral("en");
}

QString AppLocalizationsEn::defaultCameraName(int n) const
{
    return QStringLiteral("Camera %1").arg(n);
}

// ---- Monitor screens ----

QString AppLocalizationsEn::stationTitle() const
{
    return QStringLiteral("Camera");
}

QString AppLocalizationsEn::cameraScreen() const
{
    return QStringLiteral("Camera screen");
}

QString AppLocalizationsEn::startingCamera() const
{
    return QStringLiteral("Starting camera…");
}

QString AppLocalizationsEn::fullscreen() const
{
    return QStringLiteral("Fullscreen");
}

QString AppLocalizationsEn::exitFullscreen() const
{
    return QStringLiteral("Exit fullscreen");
}

QString AppLocalizationsEn::pinForViewers() const
{
    return QStringLiteral("PIN for viewers");
}

QString AppLocalizationsEn::pinCopied() const
{
    return QStringLiteral("PIN copied");
}

QString AppLocalizationsEn::showCamera() const
{
    return QStringLiteral("Show camera");
}

QString AppLocalizationsEn::nightLight() const
{
    return QStringLiteral("Night light");
}

QString AppLocalizationsEn::motionDetected() const
{
    return QStringLiteral("Motion detected");
}

QString AppLocalizationsEn::loudSoundDetected() const
{
    return QStringLiteral("Loud sound detected");
}

QString AppLocalizationsEn::motionOrSoundDetected() const
{
    return QStringLiteral("Motion / loud sound detected");
}

QString AppLocalizationsEn::monitoringSoundAndMotion() const
{
    return QStringLiteral("Monitoring sound & motion…");
}

QString AppLocalizationsEn::viewerTitle() const
{
    return QStringLiteral("Viewer");
}

QString AppLocalizationsEn::backToAllCameras() const
{
    return QStringLiteral("Back to all cameras");
}

QString AppLocalizationsEn::noCamera() const
{
    return QStringLiteral("No camera");
}

QString AppLocalizationsEn::holdToTalk() const
{
    return QStringLiteral("Hold to talk");
}

QString AppLocalizationsEn::tapToTalk() const
{
    return QStringLiteral("Tap to talk");
}

QString AppLocalizationsEn::fourCamerasAlready() const
{
    return QStringLiteral("You already have 4 cameras. Remove one to add another.");
}

QString AppLocalizationsEn::switchCamera() const
{
    return QStringLiteral("Switch camera");
}

QString AppLocalizationsEn::flashlight() const
{
    return QStringLiteral("Flashlight");
}

QString AppLocalizationsEn::torchTurnsOffAutomatically() const
{
    return QStringLiteral("Turns off automatically after 1 minute");
}

QString AppLocalizationsEn::screenModeDescription() const
{
    return QStringLiteral("Soft glow via this device’s screen — best with the front camera facing the room.");
}

QString AppLocalizationsEn::darkScreen() const
{
    return QStringLiteral("Dark screen");
}

QString AppLocalizationsEn::statusReady() const
{
    return QStringLiteral("Ready");
}

QString AppLocalizationsEn::statusWaitingForViewer() const
{
    return QStringLiteral("Waiting for viewer");
}

QString AppLocalizationsEn::statusConnecting() const
{
    return QStringLiteral("Connecting…");
}

QString AppLocalizationsEn::statusConnected() const
{
    return QStringLiteral("Connected");
}

QString AppLocalizationsEn::statusReconnecting() const
{
    return QStringLiteral("Reconnecting…");
}

QString AppLocalizationsEn::statusError() const
{
    return QStringLiteral("Error");
}

QString AppLocalizationsEn::viewersCount(int count) const
{
    return QStringLiteral("Viewers: ") + QString::number(count);
}

QString AppLocalizationsEn::waitingForViewer(const QString& pin) const
{
    return QStringLiteral("PIN ") + pin + QStringLiteral(" · waiting for viewer…");
}

// ---- end of monitor screens ----

} // namespace nidora
