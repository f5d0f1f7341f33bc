/*
 * Declares the English set of the app's user-visible texts: one const method per text, returning a
 * QString by value and overriding a virtual of AppLocalizations. Code that holds a base pointer or
 * reference gets the English wording through virtual dispatch, so choosing a language comes down
 * to choosing an object. The class declares no fields of its own, so the interface sets no order
 * of calls. Where a text has a variable part, the value comes in as a parameter and the wording
 * around it is left to the implementation. AppLocalizationsSk is the Slovak counterpart, so a text
 * added to one language needs its partner in the other.
 */
#pragma once

#include "l10n/app_localizations.h"

namespace nidora {

// The override keyword makes the compiler reject a signature that drifts from the base, such as a
// dropped const or an int changed to a QString; without it the method would become a separate
// function that calls through the base miss. Q_OBJECT needs a QObject base and a moc run over this
// header, otherwise the build fails on missing meta-object symbols. No constructor is declared and
// base constructors are not inherited, so an instance is default-constructed and a QObject parent
// can be given to it only afterwards.
class AppLocalizationsEn : public AppLocalizations
{
    Q_OBJECT
public:
    // The Slovak counterpart returns a bare lowercase language code, sk, with no country part.
    // Code that compares these values needs both classes to keep the same form.
    QString localeName() const override;
    // Takes the number itself instead of finished text, so a language can place it before or after
    // the noun. The Slovak version turns 2 into "Kamera 2".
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
    // savedAt arrives as a QDateTime and not as text, because the order of day and month and the
    // clock style belong to the language. lastDigits is the tail of a PIN, so the caller does the
    // cutting and the full PIN stays out of this call.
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
    QString connectionLostAlarmTitle() const override;
    // The camera name is passed bare, without quotes or punctuation, and the sentence around it is
    // built by the language class.
    QString connectionLostAlarmMessage(const QString& camera) const override;
    QString connectionLostSetting() const override;
    QString connectionLostSettingSubtitle() const override;
    QString connectionLostEvent() const override;
    QString viewerWantsToWatch(const QString& name) const override;
    QString allowViewer() const override;
    QString denyViewer() const override;
    QString waitingForCameraOk() const override;
    QString cameraDeclined() const override;
    QString cameraAnswerExpired() const override;
    QString identityCheckFailed() const override;
    QString notVerified() const override;
    QString pairingCodeLabel(const QString& code) const override;
    QString rememberedViewers() const override;
    QString removeViewer() const override;
    // Unlike rejoinDetails, this takes a time that is already text. The caller therefore has to
    // format it in the matching language before the call.
    QString lastSeenLabel(const QString& when) const override;
    QString allowAnyViewerSetting() const override;
    QString recordingStoppedEvent() const override;
    QString videoQuality() const override;
    QString videoQualitySubtitle() const override;
    QString qualityLow() const override;
    QString qualityMedium() const override;
    QString qualityHigh() const override;
    QString aboutSection() const override;
    QString privacyPolicy() const override;
    QString termsOfUse() const override;
    QString support() const override;
    // The parameter has the same name as the method and hides it inside the body, so there
    // "version" means the argument.
    QString version(const QString& version) const override;
    QString couldNotOpenLink() const override;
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
    // The count comes in as an int so that a language can pick a singular or plural form, or a
    // wording that avoids the choice.
    QString viewersCount(int count) const override;
    QString waitingForViewer(const QString& pin) const override;

    // ---- end of monitor screens ----

    // security and recording screens
    QString armedChipArmed() const override;
    QString armedChipArming() const override;
    QString armedChipDisarmed() const override;
    QString armTooltip() const override;
    QString disarmTooltip() const override;
    QString alertMotion() const override;
    QString alertSound() const override;
    QString alertMotionOrSound() const override;
    QString close() const override;
    QString cancel() const override;
    QString eventHistory() const override;
    QString eventsTitle() const override;
    QString clearEvents() const override;
    QString noEventsYet() const override;
    QString eventConnected() const override;
    QString eventDisconnected() const override;
    QString eventArmingStarted() const override;
    QString record() const override;
    QString stopRecording() const override;
    QString recordingOnThisComputer() const override;
    QString recordingOnCameraPhone() const override;
    QString connectCameraFirst() const override;
    QString recordingBusy() const override;
    QString recordingFailed() const override;
    QString recordingNotWritten() const override;
    // Differs from armedStateNotSaved further down: in the Slovak texts this one says that saving
    // is being tried again, while the other asks the user to try again. Mixing them up would make
    // users wait for nothing or act without need.
    QString armedStateNotSavedYet() const override;
    QString savedOnThisComputer(const QString& folder) const override;
    QString showInFolder() const override;
    QString chooseRecordingsFolder() const override;
    QString recordingQualityTitle() const override;
    QString recordingQualityDescriptionMobile() const override;
    QString recordingQualityDescriptionDesktop() const override;
    QString recordingQualityLow() const override;
    QString recordingQualityMedium() const override;
    QString recordingQualityHigh() const override;
    QString saveRecordingTo() const override;
    QString oneRecordingPerCamera() const override;
    QString sinkCamera() const override;
    QString sinkCameraSubtitle() const override;
    QString sinkThisComputer() const override;
    QString sinkThisComputerSubtitle() const override;
    QString camerasToRecord() const override;
    QString camerasToRecordDescription() const override;
    QString selectAtLeastOneCamera() const override;
    QString startRecording() const override;
    QString webNoWebRtc() const override;
    QString webInsecurePage() const override;
    QString webMicrophoneRefused() const override;
    QString webNetworkLost() const override;
    QString webTapToHear() const override;
    QString webAlarmDismiss() const override;
    QString webRemoveCamera() const override;
    QString webViewerRoleSubtitle() const override;
    QString webCameraRefused() const override;
    QString webWakeLockMissing() const override;
    QString webWakeLockLost() const override;
    QString webKeepPageInFront() const override;
    QString webStationPageHidden() const override;
    // The three battery texts share one parameter and differ by situation; the caller picks
    // between plain, charging and low, since no threshold or charging flag is passed in.
    QString webBattery(int percent) const override;
    QString webBatteryCharging(int percent) const override;
    QString webBatteryLow(int percent) const override;
    QString armedStateNotSaved() const override;
    QString noCameraOnPin(const QString& pin) const override;
    QString relayUnreachable() const override;
    QString relayNoAnswer() const override;
    QString relaySecureConnectionFailed() const override;
    QString relayRefusedAccess() const override;
    QString relayTooManyAttempts() const override;
    QString relayOtherError() const override;
    QString torchUnavailable() const override;
    QString controlsFor(const QString& camera) const override;
    QString sinkCameraUnavailable() const override;

};

} // namespace nidora
