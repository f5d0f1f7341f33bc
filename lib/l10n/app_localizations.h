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
    // The alarm when an armed camera stays lost, its setting and its event-log entry.
    Q_INVOKABLE virtual QString connectionLostAlarmTitle() const = 0;
    Q_INVOKABLE virtual QString connectionLostAlarmMessage(const QString& camera) const = 0;
    Q_INVOKABLE virtual QString connectionLostSetting() const = 0;
    Q_INVOKABLE virtual QString connectionLostSettingSubtitle() const = 0;
    Q_INVOKABLE virtual QString connectionLostEvent() const = 0;

    // Viewers the station lets in
    Q_INVOKABLE virtual QString viewerWantsToWatch(const QString& name) const = 0;
    Q_INVOKABLE virtual QString allowViewer() const = 0;
    Q_INVOKABLE virtual QString denyViewer() const = 0;
    Q_INVOKABLE virtual QString waitingForCameraOk() const = 0;
    Q_INVOKABLE virtual QString cameraDeclined() const = 0;
    Q_INVOKABLE virtual QString cameraAnswerExpired() const = 0;
    Q_INVOKABLE virtual QString identityCheckFailed() const = 0;
    Q_INVOKABLE virtual QString notVerified() const = 0;
    Q_INVOKABLE virtual QString pairingCodeLabel(const QString& code) const = 0;
    Q_INVOKABLE virtual QString rememberedViewers() const = 0;
    Q_INVOKABLE virtual QString removeViewer() const = 0;
    Q_INVOKABLE virtual QString lastSeenLabel(const QString& when) const = 0;
    Q_INVOKABLE virtual QString allowAnyViewerSetting() const = 0;
    Q_INVOKABLE virtual QString recordingStoppedEvent() const = 0;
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
    Q_INVOKABLE virtual QString viewersCount(int count) const = 0; // "Viewers: " + count
    // A camera pane before its video starts: "PIN " + pin (may be empty) + " · waiting for viewer…"
    Q_INVOKABLE virtual QString waitingForViewer(const QString& pin) const = 0;
    // ---- end of monitor screens ----

    // ---- security and recording screens ----
    Q_INVOKABLE virtual QString armedChipArmed() const = 0;
    Q_INVOKABLE virtual QString armedChipArming() const = 0;
    Q_INVOKABLE virtual QString armedChipDisarmed() const = 0;
    // The armed chip's tooltip while disarmed, and while arming or armed.
    Q_INVOKABLE virtual QString armTooltip() const = 0;
    Q_INVOKABLE virtual QString disarmTooltip() const = 0;
    // The alert banner by reason.
    Q_INVOKABLE virtual QString alertMotion() const = 0;
    Q_INVOKABLE virtual QString alertSound() const = 0;
    Q_INVOKABLE virtual QString alertMotionOrSound() const = 0;
    Q_INVOKABLE virtual QString close() const = 0;
    Q_INVOKABLE virtual QString cancel() const = 0;
    Q_INVOKABLE virtual QString eventHistory() const = 0;
    Q_INVOKABLE virtual QString eventsTitle() const = 0;
    Q_INVOKABLE virtual QString clearEvents() const = 0;
    Q_INVOKABLE virtual QString noEventsYet() const = 0;
    // Event titles; armed and disarmed read as the armed chip, motion and sound as the station's.
    Q_INVOKABLE virtual QString eventConnected() const = 0;
    Q_INVOKABLE virtual QString eventDisconnected() const = 0;
    Q_INVOKABLE virtual QString eventArmingStarted() const = 0;
    Q_INVOKABLE virtual QString record() const = 0;
    Q_INVOKABLE virtual QString stopRecording() const = 0;
    Q_INVOKABLE virtual QString recordingOnThisComputer() const = 0;
    Q_INVOKABLE virtual QString recordingOnCameraPhone() const = 0;
    Q_INVOKABLE virtual QString connectCameraFirst() const = 0;
    Q_INVOKABLE virtual QString recordingBusy() const = 0;
    Q_INVOKABLE virtual QString recordingFailed() const = 0;
    Q_INVOKABLE virtual QString recordingNotWritten() const = 0;
    Q_INVOKABLE virtual QString armedStateNotSavedYet() const = 0;
    Q_INVOKABLE virtual QString savedOnThisComputer(const QString& folder) const = 0;
    Q_INVOKABLE virtual QString showInFolder() const = 0;
    Q_INVOKABLE virtual QString chooseRecordingsFolder() const = 0;
    Q_INVOKABLE virtual QString recordingQualityTitle() const = 0;
    Q_INVOKABLE virtual QString recordingQualityDescriptionMobile() const = 0;
    Q_INVOKABLE virtual QString recordingQualityDescriptionDesktop() const = 0;
    Q_INVOKABLE virtual QString recordingQualityLow() const = 0;
    Q_INVOKABLE virtual QString recordingQualityMedium() const = 0;
    Q_INVOKABLE virtual QString recordingQualityHigh() const = 0;
    Q_INVOKABLE virtual QString saveRecordingTo() const = 0;
    Q_INVOKABLE virtual QString oneRecordingPerCamera() const = 0;
    Q_INVOKABLE virtual QString sinkCamera() const = 0;
    Q_INVOKABLE virtual QString sinkCameraSubtitle() const = 0;
    Q_INVOKABLE virtual QString sinkThisComputer() const = 0;
    Q_INVOKABLE virtual QString sinkThisComputerSubtitle() const = 0;
    Q_INVOKABLE virtual QString camerasToRecord() const = 0;
    Q_INVOKABLE virtual QString camerasToRecordDescription() const = 0;
    Q_INVOKABLE virtual QString selectAtLeastOneCamera() const = 0;
    Q_INVOKABLE virtual QString startRecording() const = 0;
    // The relay did not take the armed chip's change.
    Q_INVOKABLE virtual QString armedStateNotSaved() const = 0;
    // A typed PIN that no camera station answered.
    Q_INVOKABLE virtual QString noCameraOnPin(const QString& pin) const = 0;
    // A failed connection by its kind (failureWords).
    Q_INVOKABLE virtual QString relayUnreachable() const = 0;
    Q_INVOKABLE virtual QString relayNoAnswer() const = 0;
    Q_INVOKABLE virtual QString relaySecureConnectionFailed() const = 0;
    Q_INVOKABLE virtual QString relayRefusedAccess() const = 0;
    Q_INVOKABLE virtual QString relayTooManyAttempts() const = 0;
    Q_INVOKABLE virtual QString relayOtherError() const = 0;
    // Under the controls of a station that said it has no torch.
    Q_INVOKABLE virtual QString torchUnavailable() const = 0;
    // The camera the remote-control strip acts on, as its label.
    Q_INVOKABLE virtual QString controlsFor(const QString& camera) const = 0;
    // The camera target of the sink sheet when a chosen station cannot record.
    Q_INVOKABLE virtual QString sinkCameraUnavailable() const = 0;
    // ---- end of security and recording screens ----

    // ---- web app: what only a browser meets (no WebRTC, page not secure, refused microphone) ----
    Q_INVOKABLE virtual QString webNoWebRtc() const = 0;
    Q_INVOKABLE virtual QString webInsecurePage() const = 0;
    Q_INVOKABLE virtual QString webMicrophoneRefused() const = 0;
    Q_INVOKABLE virtual QString webNetworkLost() const = 0;
    Q_INVOKABLE virtual QString webTapToHear() const = 0;
    Q_INVOKABLE virtual QString webAlarmDismiss() const = 0;
    Q_INVOKABLE virtual QString webRemoveCamera() const = 0;
    Q_INVOKABLE virtual QString webViewerRoleSubtitle() const = 0;
    // The browser as a camera station: staying awake, in front and charged.
    Q_INVOKABLE virtual QString webCameraRefused() const = 0;
    Q_INVOKABLE virtual QString webWakeLockMissing() const = 0;
    Q_INVOKABLE virtual QString webWakeLockLost() const = 0;
    Q_INVOKABLE virtual QString webKeepPageInFront() const = 0;
    Q_INVOKABLE virtual QString webStationPageHidden() const = 0;
    Q_INVOKABLE virtual QString webBattery(int percent) const = 0;
    Q_INVOKABLE virtual QString webBatteryCharging(int percent) const = 0;
    Q_INVOKABLE virtual QString webBatteryLow(int percent) const = 0;
    // ---- end of web app ----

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
