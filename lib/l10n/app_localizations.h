#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace nidora {

// The text catalogue: one member per user-visible text, one implementation per language.
class AppLocalizations
{
public:
    virtual ~AppLocalizations() = default;

    Q_INVOKABLE virtual QString localeName() const = 0;
    virtual QString appTitle() const;
    // The name of the n-th paired camera when it has no name of its own.
    Q_INVOKABLE virtual QString defaultCameraName(int n) const = 0;

    static const QStringList& supportedLanguages(); // "en", "sk", in that order

    // ---- Monitor screens: camera station, viewer, their controls and the screen-mode sheet ----
    Q_INVOKABLE virtual QString stationTitle() const = 0;
    Q_INVOKABLE virtual QString cameraScreen() const = 0;
    Q_INVOKABLE virtual QString startingCamera() const = 0;
    Q_INVOKABLE virtual QString fullscreen() const = 0;
    Q_INVOKABLE virtual QString exitFullscreen() const = 0;
    Q_INVOKABLE virtual QString pinForViewers() const = 0;
    Q_INVOKABLE virtual QString pinCopied() const = 0;
    Q_INVOKABLE virtual QString showCamera() const = 0;
    Q_INVOKABLE virtual QString nightLight() const = 0;
    Q_INVOKABLE virtual QString motionDetected() const = 0;
    Q_INVOKABLE virtual QString loudSoundDetected() const = 0;
    Q_INVOKABLE virtual QString motionOrSoundDetected() const = 0;
    Q_INVOKABLE virtual QString monitoringSoundAndMotion() const = 0;
    Q_INVOKABLE virtual QString viewerTitle() const = 0;
    Q_INVOKABLE virtual QString backToAllCameras() const = 0;
    Q_INVOKABLE virtual QString noCamera() const = 0;
    Q_INVOKABLE virtual QString holdToTalk() const = 0;
    Q_INVOKABLE virtual QString tapToTalk() const = 0;
    Q_INVOKABLE virtual QString fourCamerasAlready() const = 0;
    Q_INVOKABLE virtual QString switchCamera() const = 0;
    Q_INVOKABLE virtual QString flashlight() const = 0;
    Q_INVOKABLE virtual QString torchTurnsOffAutomatically() const = 0;
    Q_INVOKABLE virtual QString screenModeDescription() const = 0;
    Q_INVOKABLE virtual QString darkScreen() const = 0;
    Q_INVOKABLE virtual QString statusReady() const = 0;
    Q_INVOKABLE virtual QString statusWaitingForViewer() const = 0;
    Q_INVOKABLE virtual QString statusConnecting() const = 0;
    Q_INVOKABLE virtual QString statusConnected() const = 0;
    Q_INVOKABLE virtual QString statusReconnecting() const = 0;
    Q_INVOKABLE virtual QString statusError() const = 0;
    virtual QString viewersCount(int count) const = 0; // "Viewers: " + count
    // A camera pane before its video starts: "PIN " + pin (may be empty) + " · waiting for viewer…"
    Q_INVOKABLE virtual QString waitingForViewer(const QString& pin) const = 0;
    // ---- end of monitor screens ----
};

// The language code in canonical form (deprecated subtags replaced), country and script dropped.
QString canonicalLanguageCode(const QLocale& locale);

// Throws std::invalid_argument naming the locale when its language is not supported.
const AppLocalizations& lookupAppLocalizations(const QLocale& locale);

// The supported locale matching the device's language; English when none does or there is none.
QLocale resolveAppLocale(const std::optional<QLocale>& deviceLocale);

// The catalogue the screens use for a language code ("en", "sk"): the app's locale choice applied
// to it, so an unsupported code gives English; the default locale's language when empty.
const AppLocalizations& textsFor(const QString& language);

// Loader of the catalogue for the screens' localization scope.
class AppLocalizationsDelegate
{
public:
    bool isSupported(const QLocale& locale) const;
    const AppLocalizations& load(const QLocale& locale) const;
    bool shouldReload(const AppLocalizationsDelegate& old) const;
};

} // namespace nidora
