/*
 * Supplies the Slovak wording for the app's user-visible texts. Most methods return a fixed
 * literal; the rest join a caller's value to the text with arg() or with +. The methods neither
 * read nor write object state, so they can be called in any order and the result depends on the
 * arguments alone. None of the texts passes through tr(), so Qt translators have no effect on
 * them, and a caller that kept an old string has to ask again after a change of language. Limits,
 * durations and resolutions named in the sentences are typed into the literals and do not follow
 * the code that enforces them.
 */
#include "l10n/app_localizations_sk.h"

namespace nidora {

QString AppLocalizationsSk::localeName() const
{
    // Plain language code, kept apart from the QLocale::Slovak constant that rejoinDetails uses
    // for dates; changing one does not change the other.
    return QStringLiteral("sk");
}

QString AppLocalizationsSk::defaultCameraName(int n) const
{
    // arg() replaces %1 with the decimal form of n, so 3 gives "Kamera 3". The number is not
    // checked or shifted, so the caller decides whether counting starts at 0 or 1.
    return QStringLiteral("Kamera %1").arg(n);
}

QString AppLocalizationsSk::cameraRoleLabel() const
{
    return QStringLiteral("Kamera");
}

QString AppLocalizationsSk::cameraRoleSubtitle() const
{
    return QStringLiteral("Kamera a mikrofón tohto telefónu");
}

QString AppLocalizationsSk::viewerRoleLabel() const
{
    // "Prehliadač" is the word for the watching role throughout these texts, but some of the web
    // texts near the end use the same word for the web browser. Check which one is meant before a
    // search and replace.
    return QStringLiteral("Prehliadač");
}

QString AppLocalizationsSk::viewerRoleSubtitle() const
{
    // The limit of 4 cameras is plain text. It is repeated in desktopViewerRoleSubtitle,
    // viewerPairingExplanation, maxCamerasReached, fourCamerasAlready and webViewerRoleSubtitle,
    // so a new limit means editing those as well.
    return QStringLiteral("Sleduj až 4 kamery, hovor späť, nahrávaj lokálne");
}

QString AppLocalizationsSk::desktopViewerRoleSubtitle() const
{
    return QStringLiteral("Sleduj až 4 kamery na tomto počítači, hovor späť, nahrávaj");
}

QString AppLocalizationsSk::chooseRole() const
{
    return QStringLiteral("Vyber, ako budeš používať Nidora");
}

QString AppLocalizationsSk::desktopViewerExplanation() const
{
    return QStringLiteral("Tento počítač je bezplatný prehliadač. Kameru spusti na Androide alebo iPhone a sem zadaj PIN.");
}

QString AppLocalizationsSk::permissionsRequired() const
{
    return QStringLiteral("Potrebujeme prístup ku kamere / mikrofónu.");
}

QString AppLocalizationsSk::addAnotherCamera() const
{
    return QStringLiteral("Pridať ďalšiu kameru");
}

QString AppLocalizationsSk::startCamera() const
{
    return QStringLiteral("Spustiť kameru");
}

QString AppLocalizationsSk::connectWithPin() const
{
    return QStringLiteral("Pripojenie PIN-om");
}

QString AppLocalizationsSk::cameraPairingExplanation() const
{
    // The length of 6 digits is stated here, in viewerPairingExplanation and in
    // pinMustBeSixDigits. The three have to agree with each other and with the PINs that are
    // really handed out.
    return QStringLiteral("Toto zariadenie ostane ako kamera. Po spustení dostaneš 6-miestny PIN. Prehliadače ho zadajú a uvidia obraz.");
}

QString AppLocalizationsSk::cameraPairingPinNote() const
{
    return QStringLiteral("PIN sa zobrazí na ďalšej obrazovke. Zdieľaj ho s tými, kto má sledovať.");
}

QString AppLocalizationsSk::viewerPairingExplanation() const
{
    return QStringLiteral("Zadaj 6-miestny PIN z kamery. Môžeš pridať až 4 kamery.");
}

QString AppLocalizationsSk::cameraNameLabel() const
{
    return QStringLiteral("Názov kamery (voliteľné)");
}

QString AppLocalizationsSk::cameraNameHint() const
{
    return QStringLiteral("Vchod / garáž");
}

QString AppLocalizationsSk::addCamera() const
{
    return QStringLiteral("Pridať kameru");
}

QString AppLocalizationsSk::connectButton() const
{
    return QStringLiteral("Pripojiť sa");
}

QString AppLocalizationsSk::rejoin(const QString& title) const
{
    // The trailing space in the literal is the separator before the title, so "Garáž" gives "Znova
    // pripojiť Garáž". Trimming the literal would run the words together.
    return QStringLiteral("Znova pripojiť ") + title;
}

QString AppLocalizationsSk::rejoinDetails(const QString& lastDigits, const QDateTime& savedAt) const
{
    // Both values go into one arg() call, which fills %1 and %2 in a single pass, so a percent
    // sequence inside the first value is not replaced by the second. With "42" and 5 March, 07:04,
    // the result is "PIN končí 42 · uložené 5. 3. 07:04". The pattern gives day and month without
    // leading zeros, a 24-hour clock and no year. The locale is fixed to Slovak, so the system
    // language plays no part. The time is printed in the zone savedAt already carries, so the
    // caller converts to local time first if that is wanted.
    return QStringLiteral("PIN končí %1 · uložené %2").arg(lastDigits, QLocale(QLocale::Slovak).toString(savedAt, QStringLiteral("d. M. HH:mm")));
}

QString AppLocalizationsSk::forgetSavedRoom() const
{
    return QStringLiteral("Zabudnúť uloženú izbu");
}

QString AppLocalizationsSk::orEnterNewPin() const
{
    return QStringLiteral("Alebo zadaj nový PIN");
}

QString AppLocalizationsSk::pinMustBeSixDigits() const
{
    return QStringLiteral("PIN musí mať 6 číslic.");
}

QString AppLocalizationsSk::cameraAlreadyConnected() const
{
    return QStringLiteral("Táto kamera je už pripojená. Zadaj iný PIN.");
}

QString AppLocalizationsSk::maxCamerasReached() const
{
    return QStringLiteral("Už máš 4 kamery. Pred pridaním ďalšej jednu odober.");
}

QString AppLocalizationsSk::couldNotRejoin() const
{
    return QStringLiteral("Nepodarilo sa znova pripojiť - kamera môže byť offline. Zadaj nový PIN.");
}

QString AppLocalizationsSk::connectionFailed(const QString& detail) const
{
    // The line break sets the detail on a line of its own below the general advice. The detail is
    // appended unchanged and untranslated, and an empty one leaves the text ending in a line
    // break.
    return QStringLiteral("Nepodarilo sa spustiť spojenie. Skontroluj internet a skús znova.\n") + detail;
}

QString AppLocalizationsSk::settings() const
{
    return QStringLiteral("Nastavenia");
}

QString AppLocalizationsSk::monitoringSection() const
{
    return QStringLiteral("Monitorovanie");
}

QString AppLocalizationsSk::keepScreenOn() const
{
    return QStringLiteral("Nechať obrazovku zapnutú pri monitorovaní");
}

QString AppLocalizationsSk::keepScreenOnSubtitle() const
{
    return QStringLiteral("Zabraňuje spánku displeja počas relácie");
}

QString AppLocalizationsSk::securityAlerts() const
{
    return QStringLiteral("Security upozornenia");
}

QString AppLocalizationsSk::securityAlertsSubtitle() const
{
    // The mode name "Armed" stays in English inside the Slovak sentences so that it matches the
    // label returned by armedChipArmed. Translating the label means changing these sentences too,
    // among them armTooltip and the connection-loss texts.
    return QStringLiteral("V režime Armed zobraziť banner pri pohybe a hlasnom zvuku");
}

QString AppLocalizationsSk::connectionLostAlarmTitle() const
{
    return QStringLiteral("Spojenie s kamerou stratené");
}

QString AppLocalizationsSk::connectionLostAlarmMessage(const QString& camera) const
{
    // The name becomes the subject of the sentence: "Kamera 2" gives "Kamera 2 je nedostupná v
    // režime Armed". The adjective is feminine to agree with "kamera".
    return QStringLiteral("%1 je nedostupná v režime Armed").arg(camera);
}

QString AppLocalizationsSk::connectionLostSetting() const
{
    return QStringLiteral("Alarm pri strate spojenia");
}

QString AppLocalizationsSk::connectionLostSettingSubtitle() const
{
    return QStringLiteral("V režime Armed spustiť alarm, ak kamera zostane nedostupná");
}

QString AppLocalizationsSk::connectionLostEvent() const
{
    // Same wording as connectionLostAlarmTitle, yet a separate method, so the event entry and the
    // alarm title can be reworded independently.
    return QStringLiteral("Spojenie s kamerou stratené");
}

QString AppLocalizationsSk::viewerWantsToWatch(const QString& name) const
{
    // The name stands first as the subject, which lets it appear in its basic form with no Slovak
    // case ending. A percent sequence inside the name is left as it is, because arg() does not
    // scan the inserted text again.
    return QStringLiteral("%1 chce sledovať").arg(name);
}

QString AppLocalizationsSk::allowViewer() const
{
    return QStringLiteral("Povoliť");
}

QString AppLocalizationsSk::denyViewer() const
{
    return QStringLiteral("Zamietnuť");
}

QString AppLocalizationsSk::waitingForCameraOk() const
{
    return QStringLiteral("Čaká sa na súhlas kamery");
}

QString AppLocalizationsSk::cameraDeclined() const
{
    // Refusal, a late answer and a failed identity check have separate texts, here and in the next
    // two methods, because the user can draw a different conclusion from each.
    return QStringLiteral("Kamera odmietla");
}

QString AppLocalizationsSk::cameraAnswerExpired() const
{
    return QStringLiteral("Kamera neodpovedala včas");
}

QString AppLocalizationsSk::identityCheckFailed() const
{
    return QStringLiteral("Kontrola totožnosti kamery zlyhala");
}

QString AppLocalizationsSk::notVerified() const
{
    return QStringLiteral("Neoverené");
}

QString AppLocalizationsSk::pairingCodeLabel(const QString& code) const
{
    return QStringLiteral("Kód párovania: %1").arg(code);
}

QString AppLocalizationsSk::rememberedViewers() const
{
    // This text and allowAnyViewerSetting speak of "divák", a person who watches, whereas
    // "prehliadač" elsewhere names the role or the app that shows the picture.
    return QStringLiteral("Zapamätaní diváci");
}

QString AppLocalizationsSk::removeViewer() const
{
    return QStringLiteral("Odstrániť");
}

QString AppLocalizationsSk::lastSeenLabel(const QString& when) const
{
    // The time is inserted as the caller formatted it; no Slovak date formatting happens here,
    // unlike in rejoinDetails.
    return QStringLiteral("Naposledy %1").arg(when);
}

QString AppLocalizationsSk::allowAnyViewerSetting() const
{
    return QStringLiteral("Pustiť každého diváka s PIN");
}

QString AppLocalizationsSk::recordingStoppedEvent() const
{
    // Short form for the event list. recordingNotWritten reports the same kind of stop at greater
    // length, with a hint about a full disk.
    return QStringLiteral("Nahrávanie sa zastavilo: súbor sa nezapísal");
}

QString AppLocalizationsSk::videoQuality() const
{
    return QStringLiteral("Kvalita videa");
}

QString AppLocalizationsSk::videoQualitySubtitle() const
{
    // One subtitle covers both roles, since the setting means recording quality on a camera and
    // data use on a viewer. The word "Nízka" in it has to match the label from qualityLow.
    return QStringLiteral("Kamera: kvalita záznamu. Prehliadač: spotreba dát (Nízka šetrí mobilné dáta).");
}

QString AppLocalizationsSk::qualityLow() const
{
    return QStringLiteral("Nízka");
}

QString AppLocalizationsSk::qualityMedium() const
{
    return QStringLiteral("Stredná");
}

QString AppLocalizationsSk::qualityHigh() const
{
    return QStringLiteral("Vysoká");
}

QString AppLocalizationsSk::aboutSection() const
{
    return QStringLiteral("O aplikácii");
}

QString AppLocalizationsSk::privacyPolicy() const
{
    return QStringLiteral("Zásady ochrany súkromia");
}

QString AppLocalizationsSk::termsOfUse() const
{
    return QStringLiteral("Podmienky používania");
}

QString AppLocalizationsSk::support() const
{
    return QStringLiteral("Podpora");
}

QString AppLocalizationsSk::version(const QString& version) const
{
    // Here "version" is the parameter, which hides the method of the same name. An argument of
    // "2.1" gives "Verzia 2.1"; the literal's trailing space separates the two.
    return QStringLiteral("Verzia ") + version;
}

QString AppLocalizationsSk::couldNotOpenLink() const
{
    return QStringLiteral("Odkaz sa nepodarilo otvoriť");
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
    // Identical to maxCamerasReached. A change to the wording or to the limit belongs in both, or
    // users will read two versions of one rule.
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
    // The one minute is fixed text and no duration is passed in, so it has to be edited together
    // with the timer that turns the light off.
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
    // The label, colon and number form needs no agreement between noun and count. Slovak uses
    // different noun forms for 1, for 2 to 4 and for 5 and more, so "Prehliadače: 1" and
    // "Prehliadače: 5" both read correctly without a case split.
    return QStringLiteral("Prehliadače: ") + QString::number(count);
}

QString AppLocalizationsSk::waitingForViewer(const QString& pin) const
{
    // Joined from three parts with the spaces inside the literals, so the PIN "123456" gives "PIN
    // 123456 · čakám na prehliadač…". The whole PIN appears in the result, which makes it
    // unsuitable for logs.
    return QStringLiteral("PIN ") + pin + QStringLiteral(" · čakám na prehliadač…");
}

// ---- end of monitor screens ----

// ---- security and recording screens ----

QString AppLocalizationsSk::armedChipArmed() const
{
    // Stays in English on purpose of matching the sentences that refer to this mode by name, such
    // as securityAlertsSubtitle.
    return QStringLiteral("Armed");
}

QString AppLocalizationsSk::armedChipArming() const
{
    return QStringLiteral("Arming...");
}

QString AppLocalizationsSk::armedChipDisarmed() const
{
    return QStringLiteral("Disarmed");
}

QString AppLocalizationsSk::armTooltip() const
{
    return QStringLiteral("V režime Armed pohyb a hlasný zvuk zobudia prehliadač");
}

QString AppLocalizationsSk::disarmTooltip() const
{
    return QStringLiteral("Disarm - len live obraz, bez poplachov");
}

QString AppLocalizationsSk::alertMotion() const
{
    return QStringLiteral("Detegovaný pohyb - skontroluj kameru");
}

QString AppLocalizationsSk::alertSound() const
{
    return QStringLiteral("Hlasný zvuk - skontroluj kameru");
}

QString AppLocalizationsSk::alertMotionOrSound() const
{
    return QStringLiteral("Pohyb / hlasný zvuk - skontroluj kameru");
}

QString AppLocalizationsSk::close() const
{
    return QStringLiteral("Zavrieť");
}

QString AppLocalizationsSk::cancel() const
{
    return QStringLiteral("Zrušiť");
}

QString AppLocalizationsSk::eventHistory() const
{
    return QStringLiteral("História udalostí");
}

QString AppLocalizationsSk::eventsTitle() const
{
    return QStringLiteral("Udalosti");
}

QString AppLocalizationsSk::clearEvents() const
{
    return QStringLiteral("Vymazať");
}

QString AppLocalizationsSk::noEventsYet() const
{
    return QStringLiteral("Zatiaľ žiadne udalosti");
}

QString AppLocalizationsSk::eventConnected() const
{
    return QStringLiteral("Pripojené");
}

QString AppLocalizationsSk::eventDisconnected() const
{
    return QStringLiteral("Odpojené");
}

QString AppLocalizationsSk::eventArmingStarted() const
{
    return QStringLiteral("Spustené arming");
}

QString AppLocalizationsSk::record() const
{
    return QStringLiteral("Nahrávať");
}

QString AppLocalizationsSk::stopRecording() const
{
    return QStringLiteral("Zastaviť nahrávanie");
}

QString AppLocalizationsSk::recordingOnThisComputer() const
{
    return QStringLiteral("Nahráva sa na tomto počítači");
}

QString AppLocalizationsSk::recordingOnCameraPhone() const
{
    return QStringLiteral("Nahráva sa na telefóne kamery");
}

QString AppLocalizationsSk::connectCameraFirst() const
{
    return QStringLiteral("Najprv pripoj kameru");
}

QString AppLocalizationsSk::recordingBusy() const
{
    return QStringLiteral("Nahrávanie už beží na inom zariadení");
}

QString AppLocalizationsSk::recordingFailed() const
{
    return QStringLiteral("Nahrávanie zlyhalo");
}

QString AppLocalizationsSk::recordingNotWritten() const
{
    // The closing sentence tells the user that earlier files are still there, so this text fits
    // only a failure that leaves finished clips untouched. For a failure without that guarantee
    // there is the shorter recordingFailed.
    return QStringLiteral("Nahrávanie sa zastavilo: súbor sa nepodarilo zapísať. Nie je disk plný? Predchádzajúce súbory zostali.");
}

QString AppLocalizationsSk::armedStateNotSavedYet() const
{
    // Tells the user that another attempt is under way, so it suits a state in which the caller
    // really retries. armedStateNotSaved is the one that hands the retry to the user.
    return QStringLiteral("Zatiaľ neuložené na serveri: skúšam znova");
}

QString AppLocalizationsSk::savedOnThisComputer(const QString& folder) const
{
    // The folder goes on its own line, exactly as passed. Path separators are not converted here,
    // so a caller that wants the native style has to convert first.
    return QStringLiteral("Uložené na tomto počítači:\n") + folder;
}

QString AppLocalizationsSk::showInFolder() const
{
    return QStringLiteral("Otvoriť priečinok");
}

QString AppLocalizationsSk::chooseRecordingsFolder() const
{
    return QStringLiteral("Vyber priečinok pre nahrávky");
}

QString AppLocalizationsSk::recordingQualityTitle() const
{
    return QStringLiteral("Kvalita nahrávania");
}

QString AppLocalizationsSk::recordingQualityDescriptionMobile() const
{
    // The hyphen after the 5 is a non-breaking one, which keeps the number and its word on the
    // same line when the text wraps; retyping it as an ordinary hyphen loses that. The clip length
    // and the promise that recording goes on after disconnecting are fixed text and must match
    // what the camera does.
    return QStringLiteral("Video sa ukladá do galérie na telefóne kamery po 5‑minútových klipoch. Môžeš sa odpojiť — nahrávanie beží, kým ho nezastavíš.");
}

QString AppLocalizationsSk::recordingQualityDescriptionDesktop() const
{
    return QStringLiteral("Vyber kvalitu a potom, kam sa majú klipy uložiť.");
}

QString AppLocalizationsSk::recordingQualityLow() const
{
    // The approximate resolutions in this and the next two labels, 360p, 540p and 720p, are typed
    // in by hand. The general labels from qualityLow, qualityMedium and qualityHigh carry no
    // resolution.
    return QStringLiteral("Nízka — menšie súbory (~360p)");
}

QString AppLocalizationsSk::recordingQualityMedium() const
{
    return QStringLiteral("Stredná — vyvážená (~540p)");
}

QString AppLocalizationsSk::recordingQualityHigh() const
{
    return QStringLiteral("Vysoká — najlepšia kvalita (~720p)");
}

QString AppLocalizationsSk::saveRecordingTo() const
{
    return QStringLiteral("Uložiť nahrávanie do");
}

QString AppLocalizationsSk::oneRecordingPerCamera() const
{
    return QStringLiteral("Naraz môže bežať len jedno nahrávanie na kameru.");
}

QString AppLocalizationsSk::sinkCamera() const
{
    return QStringLiteral("Kamera");
}

QString AppLocalizationsSk::sinkCameraSubtitle() const
{
    // The two storage choices behave differently: recording on the camera goes on after the viewer
    // disconnects, while sinkThisComputerSubtitle asks the user to keep the app open. Swapping the
    // texts could cost someone a recording.
    return QStringLiteral("Uloží sa do Fotiek / Galérie na telefóne kamery. Pokračuje aj po odpojení.");
}

QString AppLocalizationsSk::sinkThisComputer() const
{
    return QStringLiteral("Tento počítač");
}

QString AppLocalizationsSk::sinkThisComputerSubtitle() const
{
    return QStringLiteral("Vyberieš, kam sa má uložiť na tomto počítači. Počas nahrávania nechaj appku otvorenú.");
}

QString AppLocalizationsSk::camerasToRecord() const
{
    return QStringLiteral("Kamery na nahrávanie");
}

QString AppLocalizationsSk::camerasToRecordDescription() const
{
    return QStringLiteral("Označ každú kameru, ktorú chceš nahrávať. Každá označená kamera ukladá klipy do vlastnej galérie, alebo na tomto počítači, ak zvolíš lokálne uloženie.");
}

QString AppLocalizationsSk::selectAtLeastOneCamera() const
{
    return QStringLiteral("Vyber aspoň jednu kameru");
}

QString AppLocalizationsSk::startRecording() const
{
    return QStringLiteral("Spustiť nahrávanie");
}

QString AppLocalizationsSk::webNoWebRtc() const
{
    // Here "prehliadač" means the web browser. The app's name appears in an inflected form, so a
    // plain search for its basic form does not find this line.
    return QStringLiteral("Tento prehliadač nevie uskutočniť videohovor (chýba WebRTC). Otvor Nidoru v aktuálnom Chrome, Firefoxe alebo Safari.");
}

QString AppLocalizationsSk::webInsecurePage() const
{
    // Browsers give pages access to the camera and microphone only in a secure context, which
    // means https or the computer's own local address; the text names both cases.
    return QStringLiteral("Kamera a mikrofón fungujú len na zabezpečenej stránke (https:// alebo vlastná adresa tohto počítača).");
}

QString AppLocalizationsSk::webMicrophoneRefused() const
{
    return QStringLiteral("Prístup k mikrofónu bol odmietnutý. Povoľ ho v nastaveniach stránky v prehliadači, aby si mohol hovoriť.");
}

QString AppLocalizationsSk::webNetworkLost() const
{
    return QStringLiteral("Sieť je odpojená. Nidora sa znova pripojí, keď bude dostupná.");
}

QString AppLocalizationsSk::webTapToHear() const
{
    // Browsers commonly hold back sound until the user interacts with the page, hence the request
    // for a tap. The element showing this text has to react to that tap.
    return QStringLiteral("Ťukni a počuj zvuk");
}

QString AppLocalizationsSk::webAlarmDismiss() const
{
    return QStringLiteral("Zavrieť");
}

QString AppLocalizationsSk::webRemoveCamera() const
{
    return QStringLiteral("Odobrať kameru");
}

QString AppLocalizationsSk::webCameraRefused() const
{
    return QStringLiteral("Kameru sa nepodarilo spustiť. Povoľte tejto stránke kameru a mikrofón a skúste to znova.");
}

QString AppLocalizationsSk::webWakeLockMissing() const
{
    // Meant for a browser that cannot keep the screen on at all, so it offers manual workarounds.
    // webWakeLockLost covers the case where a tap can bring the function back.
    return QStringLiteral("Tento prehliadač nevie nechať obrazovku zapnutú. Nechajte telefón na nabíjačke a v nastaveniach zvoľte najdlhší čas vypnutia obrazovky.");
}

QString AppLocalizationsSk::webWakeLockLost() const
{
    // The text asks for a tap on itself, so it has to be shown on something that handles the tap
    // and requests the screen lock again.
    return QStringLiteral("Obrazovka sa teraz môže vypnúť. Ťuknite sem, aby zostala zapnutá.");
}

QString AppLocalizationsSk::webKeepPageInFront() const
{
    return QStringLiteral("Nechajte túto stránku otvorenú navrchu: keď je skrytá, kamera sa zastaví.");
}

QString AppLocalizationsSk::webStationPageHidden() const
{
    // Describes the state while the page is hidden; webKeepPageInFront is the advance warning
    // about the same behaviour.
    return QStringLiteral("Stránka kamery je skrytá: živý obraz bude, až keď bude znova navrchu.");
}

QString AppLocalizationsSk::webBattery(int percent) const
{
    // An input of 80 gives "Batéria 80 %", with the space before the sign that Slovak typography
    // expects. The value is not limited to 0 to 100 here, so an unknown level has to be filtered
    // out by the caller.
    return QStringLiteral("Batéria ") + QString::number(percent) + QStringLiteral(" %");
}

QString AppLocalizationsSk::webBatteryCharging(int percent) const
{
    return QStringLiteral("Batéria ") + QString::number(percent) + QStringLiteral(" % · nabíja sa");
}

QString AppLocalizationsSk::webBatteryLow(int percent) const
{
    // Names the camera's battery explicitly, unlike the two texts above, and asks for a charger.
    // What counts as low is decided by the caller.
    return QStringLiteral("Batéria kamery ") + QString::number(percent) + QStringLiteral(" %: pripojte nabíjačku");
}


QString AppLocalizationsSk::armedStateNotSaved() const
{
    return QStringLiteral("Stav stráženia sa nepodarilo uložiť na serveri. Skontroluj pripojenie a skús znova.");
}

QString AppLocalizationsSk::noCameraOnPin(const QString& pin) const
{
    // Repeats the PIN that was typed, so the user can compare it with the one on the camera's
    // screen.
    return QStringLiteral("Na PIN %1 neodpovedala žiadna kamera. Skontroluj PIN zobrazený na kamere.").arg(pin);
}

QString AppLocalizationsSk::webViewerRoleSubtitle() const
{
    return QStringLiteral("Sleduj až 4 kamery a hovor späť");
}

QString AppLocalizationsSk::relayUnreachable() const
{
    // The relay texts from here to relayOtherError take no parameter, so a technical reason cannot
    // be shown through them; a caller that needs it for diagnosis has to keep it separately.
    return QStringLiteral("Server sa nedá zastihnúť.");
}

QString AppLocalizationsSk::relayNoAnswer() const
{
    return QStringLiteral("Server neodpovedal včas.");
}

QString AppLocalizationsSk::relaySecureConnectionFailed() const
{
    return QStringLiteral("Zabezpečené spojenie so serverom zlyhalo.");
}

QString AppLocalizationsSk::relayRefusedAccess() const
{
    return QStringLiteral("Server odmietol prístupový kľúč tohto zariadenia.");
}

QString AppLocalizationsSk::relayTooManyAttempts() const
{
    return QStringLiteral("Príliš veľa pokusov. Chvíľu počkaj a skús znova.");
}

QString AppLocalizationsSk::relayOtherError() const
{
    return QStringLiteral("Server ohlásil chybu.");
}

QString AppLocalizationsSk::torchUnavailable() const
{
    return QStringLiteral("Táto kamera nemá baterku");
}

QString AppLocalizationsSk::controlsFor(const QString& camera) const
{
    // The colon keeps the camera name in its basic form, so a name the user typed needs no Slovak
    // case ending: "Garáž" gives "Ovládanie: Garáž".
    return QStringLiteral("Ovládanie: ") + camera;
}

QString AppLocalizationsSk::sinkCameraUnavailable() const
{
    return QStringLiteral("Nedostupné: vybraná kamera nevie nahrávať sama");
}

} // namespace nidora
