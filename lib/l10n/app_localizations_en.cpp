/*
 * Supplies the English wording of the user-visible texts, one small const method per text. Most
 * methods return a fixed literal; the rest insert a name, number, PIN, path or date supplied by
 * the caller, without checking or trimming it. The methods keep no state and may be called in any
 * order; a date is the one value formatted with a locale, through a fixed English one. Nearly all
 * these members are pure virtual in the base class, so a text added there without a definition
 * leaves this class abstract and impossible to instantiate. Limits and durations quoted in the
 * wording are plain text, so they must be edited by hand when the behaviour they describe changes.
 */
#include "l10n/app_localizations_en.h"

namespace nidora {

namespace {

// Month names in English whatever the machine's own locale is.
QLocale englishLocale()
{
    // Language and country are both given, so the result does not depend on QLocale's default,
    // which the header says tests may set. It is used for the saved date in rejoinDetails; numbers
    // elsewhere go through QString::number or arg and need no locale.
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

} // namespace

QString AppLocalizationsEn::localeName() const
{
    // Bare language code without a country, spelled like the "en" entry documented for
    // supportedLanguages. It is an identifier, not a text to translate or capitalise.
    // QStringLiteral builds the string data at compile time, so returning such a text costs no
    // allocation or conversion.
    return QStringLiteral("en");
}

QString AppLocalizationsEn::defaultCameraName(int n) const
{
    // The number is inserted as given, so 2 gives "Camera 2". Nothing here shifts a zero-based
    // index: a caller that passes 0 gets "Camera 0". The plain %1 marker, unlike %L1, also keeps
    // digits free of locale grouping.
    return QStringLiteral("Camera %1").arg(n);
}

QString AppLocalizationsEn::cameraRoleLabel() const
{
    return QStringLiteral("Camera");
}

QString AppLocalizationsEn::cameraRoleSubtitle() const
{
    return QStringLiteral("This phone’s camera and microphone");
}

QString AppLocalizationsEn::viewerRoleLabel() const
{
    return QStringLiteral("Viewer");
}

QString AppLocalizationsEn::viewerRoleSubtitle() const
{
    // The limit of 4 is written into the wording and not taken from a constant. The same number
    // stands in desktopViewerRoleSubtitle, viewerPairingExplanation, maxCamerasReached,
    // fourCamerasAlready and webViewerRoleSubtitle, so a new limit means editing all of them, and
    // the other languages too.
    return QStringLiteral("Watch up to 4 cameras, talk back, record locally");
}

QString AppLocalizationsEn::desktopViewerRoleSubtitle() const
{
    // Desktop wording of viewerRoleSubtitle: it says "on this computer" where the other says
    // "locally". The two are separate literals, so a change in what a viewer can do has to be made
    // in both.
    return QStringLiteral("Watch up to 4 cameras on this computer, talk back, record");
}

QString AppLocalizationsEn::chooseRole() const
{
    return QStringLiteral("Choose how you’ll use Nidora");
}

QString AppLocalizationsEn::desktopViewerExplanation() const
{
    return QStringLiteral("This PC is a free Viewer. Start the Camera on Android or iPhone, then enter the PIN here.");
}

QString AppLocalizationsEn::permissionsRequired() const
{
    return QStringLiteral("Camera / microphone access is required.");
}

QString AppLocalizationsEn::addAnotherCamera() const
{
    return QStringLiteral("Add another camera");
}

QString AppLocalizationsEn::startCamera() const
{
    return QStringLiteral("Start camera");
}

QString AppLocalizationsEn::connectWithPin() const
{
    return QStringLiteral("Connect with PIN");
}

QString AppLocalizationsEn::cameraPairingExplanation() const
{
    // The PIN length is spelled out here, in viewerPairingExplanation and in pinMustBeSixDigits.
    // The three must agree with each other and with the check that accepts a PIN, or users are
    // told to type something that is then rejected.
    return QStringLiteral("This device stays as the camera. After you start, you’ll get a 6-digit PIN. Viewers enter that PIN to watch.");
}

QString AppLocalizationsEn::cameraPairingPinNote() const
{
    return QStringLiteral("The PIN will appear on the next screen. Share it with whoever should watch.");
}

QString AppLocalizationsEn::viewerPairingExplanation() const
{
    return QStringLiteral("Type the 6-digit PIN shown on the camera. You can add up to 4 cameras.");
}

QString AppLocalizationsEn::cameraNameLabel() const
{
    return QStringLiteral("Camera name (optional)");
}

QString AppLocalizationsEn::cameraNameHint() const
{
    return QStringLiteral("Front door / garage");
}

QString AppLocalizationsEn::addCamera() const
{
    return QStringLiteral("Add camera");
}

QString AppLocalizationsEn::connectButton() const
{
    return QStringLiteral("Connect");
}

QString AppLocalizationsEn::rejoin(const QString& title) const
{
    // The title is appended as it comes, after a literal that ends in a space: "Garage" gives
    // "Rejoin Garage". There is no fallback for an empty title, which would leave the bare verb,
    // so the caller picks a default name beforehand.
    return QStringLiteral("Rejoin ") + title;
}

// Shows lastDigits exactly as passed. Shortening the PIN is the caller's job; handing over a whole
// PIN would put all of it on the screen.
QString AppLocalizationsEn::rejoinDetails(const QString& lastDigits, const QDateTime& savedAt) const
{
    // Both values go into one arg call, which replaces %1 and %2 in a single pass, so a percent
    // sequence inside the first value cannot be taken for the second marker. With "42" and 5
    // March, 07:09, the result is "PIN ending 42 · saved Mar 5 07:09". The pattern has no year and
    // uses the 24-hour clock. The time is printed in the time zone savedAt carries, without
    // conversion, and an invalid date formats as an empty string.
    return QStringLiteral("PIN ending %1 · saved %2").arg(lastDigits, englishLocale().toString(savedAt, QStringLiteral("MMM d HH:mm")));
}

QString AppLocalizationsEn::forgetSavedRoom() const
{
    return QStringLiteral("Forget saved room");
}

QString AppLocalizationsEn::orEnterNewPin() const
{
    return QStringLiteral("Or enter a new PIN");
}

QString AppLocalizationsEn::pinMustBeSixDigits() const
{
    return QStringLiteral("PIN must be 6 digits.");
}

QString AppLocalizationsEn::cameraAlreadyConnected() const
{
    return QStringLiteral("This camera is already connected. Enter a different PIN.");
}

QString AppLocalizationsEn::maxCamerasReached() const
{
    // Same sentence as fourCamerasAlready, held as a second literal. Changing one does not change
    // the other.
    return QStringLiteral("You already have 4 cameras. Remove one to add another.");
}

QString AppLocalizationsEn::couldNotRejoin() const
{
    return QStringLiteral("Could not rejoin - camera may be offline. Enter a new PIN.");
}

QString AppLocalizationsEn::connectionFailed(const QString& detail) const
{
    // The fixed advice ends in a newline, so the detail starts on a line of its own and the label
    // has to allow at least two lines. The detail is shown unchanged and is not translated here;
    // an empty one leaves just the advice with its trailing newline.
    return QStringLiteral("Couldn’t start the connection. Check the internet and try again.\n") + detail;
}

QString AppLocalizationsEn::settings() const
{
    return QStringLiteral("Settings");
}

QString AppLocalizationsEn::monitoringSection() const
{
    return QStringLiteral("Monitoring");
}

QString AppLocalizationsEn::keepScreenOn() const
{
    return QStringLiteral("Keep screen on while monitoring");
}

QString AppLocalizationsEn::keepScreenOnSubtitle() const
{
    return QStringLiteral("Prevents the display from sleeping during a session");
}

QString AppLocalizationsEn::securityAlerts() const
{
    return QStringLiteral("Security alerts");
}

QString AppLocalizationsEn::securityAlertsSubtitle() const
{
    // "Armed" is capitalised because it names the state shown by armedChipArmed. The
    // connection-lost texts and armTooltip do the same, so renaming the state on the chip means
    // changing these sentences as well.
    return QStringLiteral("When Armed, show a banner for motion and loud sound");
}

QString AppLocalizationsEn::connectionLostAlarmTitle() const
{
    return QStringLiteral("Camera connection lost");
}

QString AppLocalizationsEn::connectionLostAlarmMessage(const QString& camera) const
{
    // The camera's name opens the sentence, so "Garage" gives "Garage is unreachable while Armed".
    // An empty name would leave the sentence without a subject; the caller has to supply a
    // fallback such as defaultCameraName.
    return QStringLiteral("%1 is unreachable while Armed").arg(camera);
}

QString AppLocalizationsEn::connectionLostSetting() const
{
    return QStringLiteral("Connection-lost alarm");
}

QString AppLocalizationsEn::connectionLostSettingSubtitle() const
{
    return QStringLiteral("When Armed, sound an alarm if a camera stays unreachable");
}

QString AppLocalizationsEn::connectionLostEvent() const
{
    // Reads the same as connectionLostAlarmTitle today but labels the entry in the event log.
    // Keeping two members lets a language word the alarm and the log differently.
    return QStringLiteral("Camera connection lost");
}

QString AppLocalizationsEn::viewerWantsToWatch(const QString& name) const
{
    // The name is inserted unchanged, with no length limit or escaping, so the control that shows
    // it decides how long names wrap and whether markup in them is interpreted.
    return QStringLiteral("%1 wants to watch").arg(name);
}

QString AppLocalizationsEn::allowViewer() const
{
    return QStringLiteral("Allow");
}

QString AppLocalizationsEn::denyViewer() const
{
    return QStringLiteral("Deny");
}

QString AppLocalizationsEn::waitingForCameraOk() const
{
    return QStringLiteral("Waiting for the camera's OK");
}

QString AppLocalizationsEn::cameraDeclined() const
{
    return QStringLiteral("The camera declined");
}

QString AppLocalizationsEn::cameraAnswerExpired() const
{
    return QStringLiteral("The camera did not answer in time");
}

QString AppLocalizationsEn::identityCheckFailed() const
{
    return QStringLiteral("Camera identity check failed");
}

QString AppLocalizationsEn::notVerified() const
{
    return QStringLiteral("Not verified");
}

QString AppLocalizationsEn::pairingCodeLabel(const QString& code) const
{
    // The code is a string and not a number, so leading zeros and any grouping chosen by the
    // caller survive into the label.
    return QStringLiteral("Pairing code: %1").arg(code);
}

QString AppLocalizationsEn::rememberedViewers() const
{
    return QStringLiteral("Remembered viewers");
}

QString AppLocalizationsEn::removeViewer() const
{
    return QStringLiteral("Remove");
}

QString AppLocalizationsEn::lastSeenLabel(const QString& when) const
{
    // Takes text that is already formatted, unlike rejoinDetails, which receives a QDateTime and
    // formats it here. The caller must therefore produce the date in this catalogue's language, or
    // the label mixes two languages.
    return QStringLiteral("Last seen %1").arg(when);
}

QString AppLocalizationsEn::allowAnyViewerSetting() const
{
    return QStringLiteral("Let in every viewer with the PIN");
}

QString AppLocalizationsEn::recordingStoppedEvent() const
{
    return QStringLiteral("Recording stopped: file not written");
}

QString AppLocalizationsEn::videoQuality() const
{
    return QStringLiteral("Video quality");
}

QString AppLocalizationsEn::videoQualitySubtitle() const
{
    // One sentence serves both roles, because the setting means capture quality on a camera and
    // data use on a viewer. "Low" repeats the word from qualityLow and has to follow it if that
    // label changes.
    return QStringLiteral("Camera: capture quality. Viewer: how much data to use (Low saves mobile data).");
}

QString AppLocalizationsEn::qualityLow() const
{
    // Short labels for the video quality setting. The recording sheet has its own set,
    // recordingQualityLow and its siblings, which adds a size hint; the two sets are independent.
    return QStringLiteral("Low");
}

QString AppLocalizationsEn::qualityMedium() const
{
    return QStringLiteral("Medium");
}

QString AppLocalizationsEn::qualityHigh() const
{
    return QStringLiteral("High");
}

QString AppLocalizationsEn::aboutSection() const
{
    return QStringLiteral("About");
}

QString AppLocalizationsEn::privacyPolicy() const
{
    return QStringLiteral("Privacy Policy");
}

QString AppLocalizationsEn::termsOfUse() const
{
    return QStringLiteral("Terms of Use");
}

QString AppLocalizationsEn::support() const
{
    return QStringLiteral("Support");
}

QString AppLocalizationsEn::version(const QString& version) const
{
    // Inside the body, version is the parameter, which hides the method of the same name. The
    // string is appended as is, so "2.1" gives "Version 2.1".
    return QStringLiteral("Version ") + version;
}

QString AppLocalizationsEn::couldNotOpenLink() const
{
    return QStringLiteral("Could not open link");
}

// ---- Monitor screens ----

QString AppLocalizationsEn::stationTitle() const
{
    // The same word as cameraRoleLabel and sinkCamera, but a different use: a screen title here, a
    // role there, a place to save a recording in the third. Other languages may need different
    // words, so the members are not merged.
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
    // Neutral statement of what was detected. The alert banner uses alertMotion, alertSound and
    // alertMotionOrSound instead, which add a call to check the camera.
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
    // The minute is part of the wording and not read from a timer. Whoever changes the torch's
    // time limit has to change this text too.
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
    // The "label: number" form avoids plural rules, so 0, 1 and 3 all read correctly: "Viewers:
    // 0", "Viewers: 1", "Viewers: 3". QString::number writes plain digits without group
    // separators, and a negative count would show its minus sign.
    return QStringLiteral("Viewers: ") + QString::number(count);
}

QString AppLocalizationsEn::waitingForViewer(const QString& pin) const
{
    // Built from three parts, with the spaces and the dot belonging to the fixed ones: "305172"
    // gives "PIN 305172 · waiting for viewer…". The pin is not checked for length, and with an
    // empty one the fixed parts are still shown.
    return QStringLiteral("PIN ") + pin + QStringLiteral(" · waiting for viewer…");
}

// ---- end of monitor screens ----

// ---- security and recording screens ----

QString AppLocalizationsEn::armedChipArmed() const
{
    return QStringLiteral("Armed");
}

QString AppLocalizationsEn::armedChipArming() const
{
    // A state in progress, distinct from armedChipArmed, so a user can tell that arming has begun
    // but is not complete. The event log uses eventArmingStarted for the same moment.
    return QStringLiteral("Arming...");
}

QString AppLocalizationsEn::armedChipDisarmed() const
{
    return QStringLiteral("Disarmed");
}

QString AppLocalizationsEn::armTooltip() const
{
    return QStringLiteral("When Armed, motion and loud sound wake the Viewer");
}

QString AppLocalizationsEn::disarmTooltip() const
{
    // Describes what clicking does and what is lost by it, whereas armTooltip describes the armed
    // state. The header assigns this one to both the arming and the armed chip.
    return QStringLiteral("Disarm - live view only, no alerts");
}

QString AppLocalizationsEn::alertMotion() const
{
    return QStringLiteral("Motion detected - check the camera");
}

QString AppLocalizationsEn::alertSound() const
{
    return QStringLiteral("Loud sound - check the camera");
}

QString AppLocalizationsEn::alertMotionOrSound() const
{
    return QStringLiteral("Motion / loud sound - check the camera");
}

QString AppLocalizationsEn::close() const
{
    return QStringLiteral("Close");
}

QString AppLocalizationsEn::cancel() const
{
    return QStringLiteral("Cancel");
}

QString AppLocalizationsEn::eventHistory() const
{
    return QStringLiteral("Event history");
}

QString AppLocalizationsEn::eventsTitle() const
{
    return QStringLiteral("Events");
}

QString AppLocalizationsEn::clearEvents() const
{
    return QStringLiteral("Clear");
}

QString AppLocalizationsEn::noEventsYet() const
{
    return QStringLiteral("No events yet");
}

QString AppLocalizationsEn::eventConnected() const
{
    // Same word as statusConnected, kept apart because this one titles a past event in the log
    // while the other describes the current state.
    return QStringLiteral("Connected");
}

QString AppLocalizationsEn::eventDisconnected() const
{
    return QStringLiteral("Disconnected");
}

QString AppLocalizationsEn::eventArmingStarted() const
{
    return QStringLiteral("Arming started");
}

QString AppLocalizationsEn::record() const
{
    return QStringLiteral("Record");
}

QString AppLocalizationsEn::stopRecording() const
{
    return QStringLiteral("Stop recording");
}

QString AppLocalizationsEn::recordingOnThisComputer() const
{
    return QStringLiteral("Recording on this computer");
}

QString AppLocalizationsEn::recordingOnCameraPhone() const
{
    return QStringLiteral("Recording on the camera phone");
}

QString AppLocalizationsEn::connectCameraFirst() const
{
    return QStringLiteral("Connect to the camera first");
}

QString AppLocalizationsEn::recordingBusy() const
{
    return QStringLiteral("Recording is already running on another device");
}

QString AppLocalizationsEn::recordingFailed() const
{
    return QStringLiteral("Recording failed");
}

QString AppLocalizationsEn::recordingNotWritten() const
{
    return QStringLiteral("Recording stopped: a file could not be written. Is the disk full? The files before it are kept.");
}

QString AppLocalizationsEn::armedStateNotSavedYet() const
{
    return QStringLiteral("Not saved on the server yet: trying again");
}

QString AppLocalizationsEn::savedOnThisComputer(const QString& folder) const
{
    // The folder follows a newline so that a long path gets its own line. It is shown exactly as
    // passed; converting separators to the platform's style is left to the caller.
    return QStringLiteral("Saved on this computer:\n") + folder;
}

QString AppLocalizationsEn::showInFolder() const
{
    return QStringLiteral("Show in folder");
}

QString AppLocalizationsEn::chooseRecordingsFolder() const
{
    return QStringLiteral("Choose folder for recordings");
}

QString AppLocalizationsEn::recordingQualityTitle() const
{
    return QStringLiteral("Recording quality");
}

QString AppLocalizationsEn::recordingQualityDescriptionMobile() const
{
    // "5‑minute" contains a non-breaking hyphen, which keeps the number and the word on one line;
    // a search with an ordinary hyphen will not find it. The clip length and the promise that
    // recording outlasts a disconnect describe the camera phone's behaviour and must change
    // together with it.
    return QStringLiteral("Video is saved on the camera phone gallery in 5‑minute clips. You can disconnect — recording keeps going until you stop it.");
}

QString AppLocalizationsEn::recordingQualityDescriptionDesktop() const
{
    return QStringLiteral("Choose quality, then where to save the clips.");
}

QString AppLocalizationsEn::recordingQualityLow() const
{
    // The approximate heights 360, 540 and 720 in these three labels are text and select nothing.
    // They have to be kept in step by hand with the sizes the recorder really uses.
    return QStringLiteral("Low — smaller files (~360p)");
}

QString AppLocalizationsEn::recordingQualityMedium() const
{
    return QStringLiteral("Medium — balanced (~540p)");
}

QString AppLocalizationsEn::recordingQualityHigh() const
{
    return QStringLiteral("High — best quality (~720p)");
}

QString AppLocalizationsEn::saveRecordingTo() const
{
    return QStringLiteral("Save recording to");
}

QString AppLocalizationsEn::oneRecordingPerCamera() const
{
    return QStringLiteral("Only one recording can run at a time per camera.");
}

QString AppLocalizationsEn::sinkCamera() const
{
    return QStringLiteral("Camera");
}

QString AppLocalizationsEn::sinkCameraSubtitle() const
{
    // Tells the user the difference that matters when choosing a target: this one continues after
    // a disconnect, while sinkThisComputerSubtitle asks to keep the app open. Swapping or
    // shortening the two could cost someone a recording.
    return QStringLiteral("Saved to Photos / Gallery on the camera phone. Keeps going if you disconnect.");
}

QString AppLocalizationsEn::sinkThisComputer() const
{
    return QStringLiteral("This computer");
}

QString AppLocalizationsEn::sinkThisComputerSubtitle() const
{
    return QStringLiteral("You choose where to save on this computer. Keep this app open while recording.");
}

QString AppLocalizationsEn::camerasToRecord() const
{
    return QStringLiteral("Cameras to record");
}

QString AppLocalizationsEn::camerasToRecordDescription() const
{
    // Covers both save targets in one text, since the destination depends on a separate choice. It
    // must stay consistent with the sinkCamera and sinkThisComputer texts.
    return QStringLiteral("Select every camera you want to record. Each selected camera saves clips to its own phone gallery, or to this computer if you choose local save.");
}

QString AppLocalizationsEn::selectAtLeastOneCamera() const
{
    return QStringLiteral("Select at least one camera");
}

QString AppLocalizationsEn::startRecording() const
{
    return QStringLiteral("Start recording");
}

QString AppLocalizationsEn::webNoWebRtc() const
{
    return QStringLiteral("This browser cannot make video calls (no WebRTC). Open Nidora in a current Chrome, Firefox or Safari.");
}

QString AppLocalizationsEn::webInsecurePage() const
{
    // Browsers expose camera and microphone capture to secure contexts, meaning https pages and
    // local addresses such as localhost. That is why the text names both cases and not just https.
    return QStringLiteral("Camera and microphone work only on a secure page (https:// or this computer’s own address).");
}

QString AppLocalizationsEn::webMicrophoneRefused() const
{
    return QStringLiteral("Microphone access was refused. Allow it in the browser’s site settings to talk.");
}

QString AppLocalizationsEn::webNetworkLost() const
{
    return QStringLiteral("The network is offline. Nidora reconnects when it is back.");
}

QString AppLocalizationsEn::webTapToHear() const
{
    return QStringLiteral("Tap to hear sound");
}

QString AppLocalizationsEn::webAlarmDismiss() const
{
    return QStringLiteral("Dismiss");
}

QString AppLocalizationsEn::webRemoveCamera() const
{
    return QStringLiteral("Remove camera");
}

QString AppLocalizationsEn::webCameraRefused() const
{
    return QStringLiteral("The camera could not be started. Allow the camera and microphone for this page and try again.");
}

QString AppLocalizationsEn::webWakeLockMissing() const
{
    // Used where the browser offers no wake lock at all, so it sends the user to the charger and
    // the phone's settings. webWakeLockLost covers a lock that existed and can be requested again
    // by tapping.
    return QStringLiteral("This browser cannot keep the screen on. Keep the phone on its charger and set the longest screen timeout in its settings.");
}

QString AppLocalizationsEn::webWakeLockLost() const
{
    return QStringLiteral("The screen may turn off now. Tap here to keep it on.");
}

QString AppLocalizationsEn::webKeepPageInFront() const
{
    return QStringLiteral("Keep this page open in front: the camera stops while the page is hidden.");
}

QString AppLocalizationsEn::webStationPageHidden() const
{
    // Worded for someone watching, who cannot bring the page back personally; webKeepPageInFront
    // gives the matching instruction to the person at the camera.
    return QStringLiteral("The camera's page is hidden: no live picture until it is back in front.");
}

QString AppLocalizationsEn::webBattery(int percent) const
{
    // Joined from parts so that the literal percent sign stays apart from arg's % markers: 57
    // gives "Battery 57 %". The value is not clamped to 0–100, so the caller has to skip the label
    // when the level is unknown.
    return QStringLiteral("Battery ") + QString::number(percent) + QStringLiteral(" %");
}

QString AppLocalizationsEn::webBatteryCharging(int percent) const
{
    return QStringLiteral("Battery ") + QString::number(percent) + QStringLiteral(" % · charging");
}

QString AppLocalizationsEn::webBatteryLow(int percent) const
{
    // The text does not decide what counts as low; the caller applies its threshold and then picks
    // this one over webBattery. With 12 it reads "Camera battery 12 %: connect the charger",
    // naming the camera so that a viewer does not mistake it for their own device.
    return QStringLiteral("Camera battery ") + QString::number(percent) + QStringLiteral(" %: connect the charger");
}


QString AppLocalizationsEn::armedStateNotSaved() const
{
    // Asks the user to try again, in contrast to armedStateNotSavedYet, which says a retry is
    // already under way. Showing the wrong one would leave the user either waiting for nothing or
    // repeating work.
    return QStringLiteral("The armed state could not be saved on the server. Check the connection and try again.");
}

QString AppLocalizationsEn::noCameraOnPin(const QString& pin) const
{
    // The PIN is passed as a string, so leading zeros remain: "007412" is shown in full. Repeating
    // what was typed lets the user compare it with the camera's screen.
    return QStringLiteral("No camera answered on PIN %1. Check the PIN shown on the camera.").arg(pin);
}

QString AppLocalizationsEn::webViewerRoleSubtitle() const
{
    return QStringLiteral("Watch up to 4 cameras and talk back");
}

QString AppLocalizationsEn::relayUnreachable() const
{
    // First of the relay failure texts, which are separate so that the user learns what to do:
    // check the network, wait, or look at the access key. They carry no address or error code, so
    // anything needed for diagnosis has to be logged elsewhere.
    return QStringLiteral("The relay server cannot be reached.");
}

QString AppLocalizationsEn::relayNoAnswer() const
{
    return QStringLiteral("The relay server did not answer in time.");
}

QString AppLocalizationsEn::relaySecureConnectionFailed() const
{
    return QStringLiteral("The secure connection to the relay server failed.");
}

QString AppLocalizationsEn::relayRefusedAccess() const
{
    return QStringLiteral("The relay server refused this device's access key.");
}

QString AppLocalizationsEn::relayTooManyAttempts() const
{
    return QStringLiteral("Too many attempts. Wait a moment and try again.");
}

QString AppLocalizationsEn::relayOtherError() const
{
    // Names no cause, which makes it fit failures that the more specific relay texts do not
    // describe.
    return QStringLiteral("The relay server reported an error.");
}

QString AppLocalizationsEn::torchUnavailable() const
{
    return QStringLiteral("This camera has no flashlight");
}

QString AppLocalizationsEn::controlsFor(const QString& camera) const
{
    // The camera's name is appended unchanged after the colon: "Garage" gives "Controls: Garage".
    // With several cameras on screen this tells the user which one the buttons act on.
    return QStringLiteral("Controls: ") + camera;
}

QString AppLocalizationsEn::sinkCameraUnavailable() const
{
    // Says "a chosen camera" because several can be selected and one that cannot record is enough
    // to rule out this target.
    return QStringLiteral("Not available: a chosen camera cannot record by itself");
}

} // namespace nidora
