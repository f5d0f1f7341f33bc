#include "l10n/app_localizations_sk.h"

namespace nidora {

QString AppLocalizationsSk::localeName() const
{
    return QStringLiteral("sk");
}

QString AppLocalizationsSk::defaultCameraName(int n) const
{
    return QStringLiteral("Kamera %1").arg(n);
}

// ---- Monitor screens ----

QString AppLocalizationsSk::stationTitle() const
{
    return QStringLiteral("Kamera");
}

QString AppLocalizationsSk::cameraScreen() const
{
    return QStringLiteral("Obrazovka kamery");
}

QString AppLocalizationsSk::startingCamera() const
{
    return QStringLiteral("Spúšťam kameru…");
}

QString AppLocalizationsSk::fullscreen() const
{
    return QStringLiteral("Celá obrazovka");
}

QString AppLocalizationsSk::exitFullscreen() const
{
    return QStringLiteral("Ukončiť celú obrazovku");
}

QString AppLocalizationsSk::pinForViewers() const
{
    return QStringLiteral("PIN pre prehliadače");
}

QString AppLocalizationsSk::pinCopied() const
{
    return QStringLiteral("PIN skopírovaný");
}

QString AppLocalizationsSk::showCamera() const
{
    return QStringLiteral("Zobraziť kameru");
}

QString AppLocalizationsSk::nightLight() const
{
    return QStringLiteral("Nočné svetlo");
}

QString AppLocalizationsSk::motionDetected() const
{
    return QStringLiteral("Detegovaný pohyb");
}

QString AppLocalizationsSk::loudSoundDetected() const
{
    return QStringLiteral("Detegovaný hlasný zvuk");
}

QString AppLocalizationsSk::motionOrSoundDetected() const
{
    return QStringLiteral("Detegovaný pohyb / hlasný zvuk");
}

QString AppLocalizationsSk::monitoringSoundAndMotion() const
{
    return QStringLiteral("Sledujem zvuk a pohyb…");
}

QString AppLocalizationsSk::viewerTitle() const
{
    return QStringLiteral("Prehliadač");
}

QString AppLocalizationsSk::backToAllCameras() const
{
    return QStringLiteral("Späť na všetky kamery");
}

QString AppLocalizationsSk::noCamera() const
{
    return QStringLiteral("Žiadna kamera");
}

QString AppLocalizationsSk::holdToTalk() const
{
    return QStringLiteral("Podrž a hovor");
}

QString AppLocalizationsSk::tapToTalk() const
{
    return QStringLiteral("Ťukni a hovor");
}

QString AppLocalizationsSk::fourCamerasAlready() const
{
    return QStringLiteral("Už máš 4 kamery. Pred pridaním ďalšej jednu odober.");
}

QString AppLocalizationsSk::switchCamera() const
{
    return QStringLiteral("Prepnúť kameru");
}

QString AppLocalizationsSk::flashlight() const
{
    return QStringLiteral("Baterka");
}

QString AppLocalizationsSk::torchTurnsOffAutomatically() const
{
    return QStringLiteral("Vypne sa sama po 1 minúte");
}

QString AppLocalizationsSk::screenModeDescription() const
{
    return QStringLiteral("Jemné svetlo cez obrazovku tohto zariadenia — najlepšie s prednou kamerou smerom do miestnosti.");
}

QString AppLocalizationsSk::darkScreen() const
{
    return QStringLiteral("Tmavá obrazovka");
}

QString AppLocalizationsSk::statusReady() const
{
    return QStringLiteral("Pripravené");
}

QString AppLocalizationsSk::statusWaitingForViewer() const
{
    return QStringLiteral("Čaká na prehliadač");
}

QString AppLocalizationsSk::statusConnecting() const
{
    return QStringLiteral("Pripájam…");
}

QString AppLocalizationsSk::statusConnected() const
{
    return QStringLiteral("Pripojené");
}

QString AppLocalizationsSk::statusReconnecting() const
{
    return QStringLiteral("Obnovujem…");
}

QString AppLocalizationsSk::statusError() const
{
    return QStringLiteral("Chyba");
}

QString AppLocalizationsSk::viewersCount(int count) const
{
    return QStringLiteral("Prehliadače: ") + QString::number(count);
}

QString AppLocalizationsSk::waitingForViewer(const QString& pin) const
{
    return QStringLiteral("PIN ") + pin + QStringLiteral(" · čakám na prehliadač…");
}

// ---- end of monitor screens ----

} // namespace nidora
