// The camera station screen over a real station session through the real relay, with a real
// viewer joining: its layouts, the PIN card, status and viewer count, copying the PIN, the
// screen-mode sheet and the dark-screen and night-light pages, hanging up; and the question about
// a new viewer, the pairing code and the remembered viewers with Remove.

#include "screen_test.h"
#include "video_pixels.h"

#include "live_device.h"
#include "relay_process.h"
#include "run_task.h"
#include "services/recording/local_recording_service.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"
#include "theme/app_theme.h"

#include "services/pairing/camera_pairs.h"
#include "services/pairing/pairing_crypto.h"
#include "services/pairing/remembered_viewers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTimer>

using namespace nidora;

namespace {

// Upper bound in milliseconds for steps that depend on the relay, the peer connection or video
// arriving. Purely local page changes, such as a sheet opening, use waitFor's own default instead.
// A wait ends as soon as its condition holds, so a large value costs time only when a case fails.
constexpr int connectMs = 30000;

// Expected page texts for one language. textsIn fills the fields by position and they all have the
// same type, so a new or moved field must change at the same place in both lists; a swap would
// still compile.
struct Texts
{
    // The viewer counts are kept as whole sentences, and connected includes the route, so a chip
    // reading only "Connected" would not match.
    QString title, caption, viewers0, viewers1, waiting, connected, detection, copied, sheetTitle, nightLight, showCamera;
};

Texts textsIn(const QString& language)
{
    // Any language other than "sk" gets the English texts, so a new language row in a _data method
    // also needs a branch here and in pairingTextsIn.
    if (language == QLatin1String("sk"))
        return {"Kamera", "PIN pre prehliadače", "Prehliadače: 0", "Prehliadače: 1", "Čaká na prehliadač", "Pripojené · LAN",
                "Sledujem zvuk a pohyb…", "PIN skopírovaný", "Obrazovka kamery", "Nočné svetlo", "Zobraziť kameru"};
    return {"Camera", "PIN for viewers", "Viewers: 0", "Viewers: 1", "Waiting for viewer", "Connected · LAN",
            "Monitoring sound & motion…", "PIN copied", "Camera screen", "Night light", "Show camera"};
}

// Also filled by position. The two prefixes end in a space because a value follows them: the
// pairing code is appended for an exact match, while the last-seen time varies and only its prefix
// is compared.
struct PairingTexts
{
    QString annaWants, benWants, allow, deny, codePrefix, title, lastSeenPrefix, remove, openSetting;
};

// The device names stay the same in both languages, because they come from the viewer. They must
// match the names the case passes to namedViewer.
PairingTexts pairingTextsIn(const QString& language)
{
    if (language == QLatin1String("sk"))
        return {"Anna's phone chce sledovať", "Ben's tablet chce sledovať", "Povoliť", "Zamietnuť", "Kód párovania: ",
                "Zapamätaní diváci", "Naposledy ", "Odstrániť", "Pustiť každého diváka s PIN"};
    return {"Anna's phone wants to watch", "Ben's tablet wants to watch", "Allow", "Deny", "Pairing code: ",
            "Remembered viewers", "Last seen ", "Remove", "Let in every viewer with the PIN"};
}

// A viewer that gives the station this device name, its pairs in `pairs` (else its own store).
std::unique_ptr<LiveDevice> namedViewer(const QUrl& relay, const QString& name, const TempPreferences* pairs = nullptr)
{
    // The outer lambda adjusts the dependencies of the viewer's controller. It holds `pairs` as a
    // plain pointer, so the caller must keep that object alive; the cases declare it before the
    // viewer that uses it.
    return std::make_unique<LiveDevice>(DeviceRole::parent, relay, std::nullopt, nullptr,
                                        [name, pairs](WebRtcController::Dependencies& dependencies) {
                                            // The inner lambda has its own copy of the name, so it
                                            // stays valid after this function and its reference
                                            // parameter are gone.
                                            dependencies.pairing.deviceName = [name] { return name; };
                                            // With a null `pairs` the store is left as it was.
                                            // Passing the same TempPreferences to two viewers in
                                            // turn makes the second one find the pair the first
                                            // one saved.
                                            if (pairs)
                                                dependencies.pairing.store = pairs->source();
                                        });
}

} // namespace

// The cases share the relay and the process-wide settings, while each builds its own ScreenTest
// and viewers as locals. A failed QVERIFY or QCOMPARE returns from the case at once, so clean-up
// is left to destructors and scope guards, and the order of declaration decides what is destroyed
// first.
class TestCameraStationScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<RelayProcess> m_relay;

    // Returns the object name of the first layout that is shown. The overlay comes last in the
    // list, so getting "babyDisplayOverlay" also proves that none of the three ordinary layouts is
    // still visible.
    static QString layoutOf(ScreenTest& screen)
    {
        for (const char* name : {"portraitLayout", "tabletLandscapeLayout", "immersiveLayout", "babyDisplayOverlay"}) {
            if (screen.isShown(QString::fromLatin1(name)))
                return QString::fromLatin1(name);
        }
        // An empty name means that nothing on the list is shown. Inside waitFor this simply counts
        // as not there yet.
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The process is set up first, then the relay is started, because its endpoint is needed
        // for the launch options. All of this must be in place before a case opens a station or a
        // viewer.
        ScreenTest::setUpProcess();
        m_relay = std::make_unique<RelayProcess>(QStringList{QStringLiteral("--guess-exempt-loopback")});
        LaunchOptions& launch = LaunchOptions::current();
        // This assigns the whole media options object, so the capture source has to be chosen
        // after it or it would be overwritten.
        launch.media = loopbackMediaOptions();
        // A generated picture needs no camera and is bright enough for the cases that require more
        // than 0.3 of the preview to be lit.
        launch.media.captureSource = media::MediaEngineOptions::CaptureSource::TestPattern;
        launch.relayEndpoint = m_relay->endpoint();
        // These cases are about the station's screen with viewers on it, not about letting them in.
        runTask(SettingsService::instance().setAllowAnyViewerWithPin(true));
    }
    // Qt Test calls init and cleanup around every data row, and cleanup also after a failed one,
    // so mobile mode does not carry over from one row to the next.
    void init() { ScreenTest::setMobileMode(true); }
    void cleanup() { ScreenTest::setMobileMode(false); }
    // Releases the relay after the last case, while the application is still running, instead of
    // leaving it to the destructor of the test object.
    void cleanupTestCase() { m_relay.reset(); }

    // Qt Test runs the case once for each row, with a fresh station each time.
    void portraitWithAViewer_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("sk") << "sk";
    }
    // A phone held upright: the PIN card, the status and the count follow a viewer joining; the
    // PIN copies; the preview shows the camera.
    void portraitWithAViewer()
    {
        QFETCH(QString, language);
        const Texts texts = textsIn(language);
        ScreenTest screen(language);
        // The window is taller than wide, which is what selects the portrait layout checked next.
        QVERIFY(screen.openStation(QSize(412, 860), connectMs));
        QCOMPARE(layoutOf(screen), QStringLiteral("portraitLayout"));
        WebRtcController* station = screen.session()->provider().babyController();
        QVERIFY(station);
        // A missing PIN becomes an empty string, so the length check reports 0 instead of 6 and
        // the case stops before using it.
        const QString pin = station->pin().value_or(QString());
        QCOMPARE(pin.size(), 6);

        QCOMPARE(screen.text("titleTag"), texts.title);
        QCOMPARE(screen.text("pinCaption"), texts.caption);
        QCOMPARE(screen.text("pinText"), pin);
        QCOMPARE(screen.text("detectionText"), texts.detection);
        // The chip is waited for because the station must first reach the relay. The count can
        // then be read directly, since no viewer has been created yet.
        QVERIFY(screen.waitFor([&] { return screen.text("statusChipText") == texts.waiting; }, connectMs));
        QCOMPARE(screen.text("viewersText"), texts.viewers0);
        // An item that is visible but black would pass a plain visibility check, so the pixels of
        // the preview are measured: more than 0.3 of them must be lit.
        QVERIFY(screen.waitFor([&] { return litShare(screen.window(), screen.item("preview")) > 0.3; }, connectMs));

        LiveDevice viewer(DeviceRole::parent, m_relay->endpoint());
        // The viewer joins through the same relay with the PIN read from the station, so the count
        // and the chip change because of a real connection.
        runTask(viewer.controller->startSession(pin));
        QVERIFY(screen.waitFor([&] { return screen.text("viewersText") == texts.viewers1; }, connectMs));
        QVERIFY(screen.waitFor([&] { return screen.text("statusChipText") == texts.connected; }, connectMs));
        QVERIFY(!screen.saveScreenshot("station_portrait").isEmpty());

        QVERIFY(screen.click("pinText"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("snack"); }));
        QCOMPARE(screen.text("snackText"), texts.copied);
        QCOMPARE(QGuiApplication::clipboard()->text(), pin);

        // The screen-mode sheet: night light replaces the page, and the viewer learns it.
        QVERIFY(screen.click("screenModeButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("screenModeSheet"); }));
        QCOMPARE(screen.text("sheetTitle"), texts.sheetTitle);
        // Before anything is chosen the sheet must mark the normal mode, which shows that it
        // reflects the current state.
        QVERIFY(screen.item("screenMode_normal")->property("selected").toBool());
        QVERIFY(!screen.saveScreenshot("station_screen_mode_sheet").isEmpty());
        QVERIFY(screen.click("screenMode_nightLight"));
        // One click on an option has to do two things: switch the page and close the sheet.
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("babyDisplayOverlay"); }));
        QVERIFY(!screen.isShown("screenModeSheet"));
        QCOMPARE(screen.text("nightLightCaption"), texts.nightLight);
        // The page changes locally, but the viewer's value has to travel over the connection,
        // hence the longer limit.
        QVERIFY(screen.waitFor([&] { return viewer.controller->displayMode() == BabyDisplayMode::nightLight; }, connectMs));
        QVERIFY(!screen.saveScreenshot("station_night_light").isEmpty());

        // "Show camera" brings the same layout back, and the viewer sees it.
        QVERIFY(screen.click("showCameraButton"));
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("portraitLayout"); }));
        QVERIFY(screen.waitFor([&] { return viewer.controller->displayMode() == BabyDisplayMode::normal; }, connectMs));

        // Hang-up: back to role selection with no controller (nor its relay poll) left.
        QPointer<WebRtcController> controller = station;
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
        // A depth of 1 shows that hanging up returned to the existing bottom page and did not push
        // a second role selection on top of the station.
        QCOMPARE(screen.stackDepth(), 1);
        QVERIFY(!screen.session()->provider().babyController());
        // The provider returning null only shows that it let go of the controller. The QPointer
        // turns null when the object is really destroyed. From here on the plain `station` pointer
        // must not be used.
        QVERIFY(screen.waitFor([&] { return controller.isNull(); }));
        // The viewer was not told to stop, so it goes back to waiting for a peer when the station
        // leaves.
        QVERIFY(screen.waitFor([&] { return viewer.controller->status() == MonitorStatus::waitingPeer; }, connectMs));
    }

    void detectionLine_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("monitoring");
        QTest::addColumn<QString>("motion");
        QTest::newRow("en") << "en" << "Monitoring sound & motion…" << "Motion detected";
        QTest::newRow("sk") << "sk" << "Sledujem zvuk a pohyb…" << "Detegovaný pohyb";
    }
    // The line under the PIN follows the station's own detector while a viewer watches: red while
    // it reports motion, back to monitoring when the motion has ended.
    void detectionLine()
    {
        QFETCH(QString, language);
        QFETCH(QString, monitoring);
        QFETCH(QString, motion);
        media::GstMediaEngine* engine = nullptr;
        // The override must be installed before openStation, because it runs while the station's
        // controller is being built. It writes to the local `engine`, which is declared first and
        // so outlives the screen and the guard.
        SessionHolder::setControllerOverride([&engine](WebRtcController::Dependencies& dependencies) {
            // The cast gives null for any other kind of engine; the check after openStation
            // catches that, and also an override that never ran.
            engine = qobject_cast<media::GstMediaEngine*>(dependencies.engine);
            dependencies.timings.security.motion = MotionTimings{std::chrono::milliseconds(0), std::chrono::milliseconds(300),
                                                                 std::chrono::milliseconds(1500)};
            // The detector is polled every 200 ms while the timer below injects motion every 300
            // ms, so the pace of both is set within this case.
            dependencies.timings.security.motionPoll = std::chrono::milliseconds(200);
        });
        // The override is static and would reach the stations of later cases. The guard is
        // declared before the screen, so it clears the override after the screen is gone, also on
        // an early return.
        const auto restore = qScopeGuard([] { SessionHolder::setControllerOverride({}); });
        ScreenTest screen(language);
        QVERIFY(screen.openStation(QSize(412, 860), connectMs));
        QVERIFY(engine);
        QCOMPARE(screen.text("detectionText"), monitoring);
        // A station reports detections while a viewer watches.
        WebRtcController* station = screen.session()->provider().babyController();
        LiveDevice viewer(DeviceRole::parent, m_relay->endpoint());
        runTask(viewer.controller->startSession(station->pin()));
        QVERIFY(screen.waitFor([&] { return station->status() == MonitorStatus::connected; }, connectMs));
        // The colour is checked before any motion, so that the red seen later is proved to be a
        // change.
        const QColor muted = screen.item("detectionText")->property("color").value<QColor>();
        QCOMPARE(muted, QColor::fromRgba(AppTheme::mutedBlueGrey));

        QTimer walking; // someone walking through the room
        walking.setInterval(300);
        // The timer calls through a bare engine pointer. Being declared after the screen, it is
        // destroyed first when a check fails, and on the normal path it is stopped before hanging
        // up.
        QObject::connect(&walking, &QTimer::timeout, [engine] { engine->injectMotion(); });
        walking.start();
        QVERIFY(screen.waitFor([&] { return screen.text("detectionText") == motion; }, connectMs));
        QCOMPARE(screen.item("detectionText")->property("color").value<QColor>(), QColor::fromRgba(AppTheme::alertRed));
        QVERIFY(!screen.saveScreenshot("station_motion_detected").isEmpty());
        walking.stop();
        // Nothing resets the line by hand: once the injections stop, the detector itself has to
        // report that the motion ended.
        QVERIFY(screen.waitFor([&] { return screen.text("detectionText") == monitoring; }, connectMs));
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
    }

    void recordingBadgeInEveryLayout_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("sk") << "sk";
    }
    // While a viewer has the station record, each of its layouts shows the recording badge with
    // the running time; it goes when the recording stops.
    void recordingBadgeInEveryLayout()
    {
        QFETCH(QString, language);
        // Stands in for the recorder on the viewer's side. Both coroutines finish at once, so no
        // local recording is made; the badge depends on the station's own recording state.
        struct PhoneRecorder : LocalRecordingService
        {
            QCoro::Task<> start() override { co_return; }
            QCoro::Task<> stop() override { co_return; }
        };
        SessionHolder::setControllerOverride([](WebRtcController::Dependencies& dependencies) {
            dependencies.localRecorder = [] { return std::make_unique<PhoneRecorder>(); };
        });
        const auto restore = qScopeGuard([] { SessionHolder::setControllerOverride({}); });
        ScreenTest screen(language);
        QVERIFY(screen.openStation(QSize(412, 860), connectMs));
        WebRtcController* station = screen.session()->provider().babyController();
        LiveDevice viewer(DeviceRole::parent, m_relay->endpoint());
        runTask(viewer.controller->startSession(station->pin()));
        QVERIFY(screen.waitFor([&] { return station->status() == MonitorStatus::connected; }, connectMs));
        // Being connected must not be enough to show the badge; this gives the later checks a
        // known starting point.
        QVERIFY(!screen.isShown("stationRecordingBadge"));

        // The viewer asks, and the sink `baby` makes the station the one that records, which the
        // next wait confirms on the station's controller.
        QVERIFY(runTask(viewer.controller->setRecording(true, RecordingQuality::low, RecordingSink::baby)));
        QVERIFY(screen.waitFor([&] { return station->recordingActive(); }, connectMs));
        QCOMPARE(layoutOf(screen), QStringLiteral("portraitLayout"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("stationRecordingBadge"); }));
        // Waiting for exactly 00:01 proves that the clock runs, as a label stuck at 00:00 would
        // never match. The text is there for about a second, so keep slow steps out from between
        // the start and this line.
        QVERIFY(screen.waitFor([&] { return screen.text("recordingBadgeText") == QStringLiteral("REC 00:01"); }, connectMs));
        QVERIFY(!screen.saveScreenshot("station_recording_portrait").isEmpty());

        // The window is resized while the recording goes on, so the new layout has to pick up a
        // recording already in progress.
        screen.window()->resize(1280, 720);
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("tabletLandscapeLayout"); }));
        QVERIFY(screen.waitFor([&] { return screen.isShown("stationRecordingBadge"); }));
        QVERIFY(!screen.saveScreenshot("station_recording_tablet").isEmpty());
        QVERIFY(screen.click("fullscreenButton"));
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("immersiveLayout"); }));
        QVERIFY(screen.waitFor([&] { return screen.isShown("stationRecordingBadge"); }));
        // How many seconds have passed by now depends on the machine, so only the minutes are
        // fixed: "REC 00:07" matches and "REC 01:00" does not.
        QVERIFY(screen.text("recordingBadgeText").startsWith(QStringLiteral("REC 00:")));
        QVERIFY(!screen.saveScreenshot("station_recording_fullscreen").isEmpty());

        QVERIFY(runTask(viewer.controller->setRecording(false)));
        // Both conditions are in one wait because the badge may follow the recording state a
        // moment later.
        QVERIFY(screen.waitFor([&] { return !station->recordingActive() && !screen.isShown("stationRecordingBadge"); }, connectMs));
        QVERIFY(screen.click("exitFullscreenButton"));
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("tabletLandscapeLayout"); }));
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
    }

    void askingAboutViewersAndRememberingThem_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("sk") << "sk";
    }
    // A station that asks: the question about a new viewer over the page, Allow lets it in and
    // pairs it (both screens show the same code), the remembered viewers list shows it and Remove
    // ends its connection; Deny answers the next viewer's attempt.
    void askingAboutViewersAndRememberingThem()
    {
        QFETCH(QString, language);
        const PairingTexts texts = pairingTextsIn(language);
        // Declared before the screen and the viewers, so it outlives them. The checks on entry 0
        // and on an empty store need a station that starts without remembered viewers.
        OwnPairingStore pairingStore;
        // Turned off before the station opens, so that a new viewer leads to a question. The
        // setting is shared by the whole process, and the guard turns it back on however the case
        // ends.
        runTask(SettingsService::instance().setAllowAnyViewerWithPin(false));
        const auto reopen = qScopeGuard([] { runTask(SettingsService::instance().setAllowAnyViewerWithPin(true)); });
        ScreenTest screen(language);
        QVERIFY(screen.openStation(QSize(412, 860), connectMs));
        WebRtcController* station = screen.session()->provider().babyController();
        QVERIFY(!screen.isShown("viewerQuestion"));

        auto anna = namedViewer(m_relay->endpoint(), QStringLiteral("Anna's phone"));
        // Done before startSession in the cases that count the viewer's frames with framesOf.
        runTask(anna->controller->initRenderers());
        runTask(anna->controller->startSession(station->pin()));
        QVERIFY(screen.waitFor([&] { return screen.isShown("viewerQuestion"); }, connectMs));
        QCOMPARE(screen.text("viewerQuestionText"), texts.annaWants);
        QCOMPARE(screen.text("allowViewerButton"), texts.allow);
        QCOMPARE(screen.text("denyViewerButton"), texts.deny);
        QVERIFY(screen.waitFor([&] { return anna->controller->admissionName() == QLatin1String("asking"); }, connectMs));
        // The viewer is already in contact with the station, yet has received no picture: video
        // must not flow before the person answers.
        QCOMPARE(framesOf(*anna->controller), quint64(0));
        QVERIFY(!screen.saveScreenshot("station_viewer_question").isEmpty());

        QVERIFY(screen.click("allowViewerButton"));
        QVERIFY(screen.waitFor([&] { return !screen.isShown("viewerQuestion"); }));
        // Verification alone does not show that video runs, so more than 3 frames are required as
        // well.
        QVERIFY(screen.waitFor([&] { return anna->controller->verified() && framesOf(*anna->controller) > 3; }, connectMs));
        QVERIFY(screen.waitFor([&] { return screen.isShown("stationPairingCode"); }, connectMs));
        // The station's label is compared with the code held by the viewer's controller, so two
        // differing codes would fail here.
        QCOMPARE(screen.text("stationPairingCode"), texts.codePrefix + anna->controller->pairingCode());
        QVERIFY(!screen.saveScreenshot("station_pairing_code").isEmpty());

        QVERIFY(screen.click("rememberedViewersButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("rememberedViewersSheet"); }));
        QCOMPARE(screen.text("rememberedViewersTitle"), texts.title);
        QVERIFY(screen.waitFor([&] { return screen.isShown("rememberedViewer0"); }, connectMs));
        QCOMPARE(screen.text("rememberedViewerName0"), QStringLiteral("Anna's phone"));
        QVERIFY(screen.text("rememberedViewerLastSeen0").startsWith(texts.lastSeenPrefix));
        QCOMPARE(screen.text("removeViewerButton0"), texts.remove);
        QCOMPARE(screen.item("allowAnyViewerWithPin")->property("title").toString(), texts.openSetting);
        // The switch must show the value this case stored before opening the station.
        QVERIFY(!screen.item("allowAnyViewerWithPinSwitch")->property("checked").toBool());
        QVERIFY(!screen.saveScreenshot("station_remembered_viewers").isEmpty());
        QVERIFY(screen.click("removeViewerButton0"));
        // The test here is that the item no longer exists, not merely that it is hidden, since the
        // row goes away with its entry.
        QVERIFY(screen.waitFor([&] { return !screen.item("rememberedViewer0"); }));
        // The store is checked besides the list, and the next wait checks the connection: Remove
        // has to act on all three.
        QVERIFY(station->rememberedViewerStore().all().empty());
        QVERIFY(screen.waitFor([&] { return !isUp(*anna->controller); }, connectMs));
        // The sheet is closed so that it does not cover the question and the buttons used next.
        QTest::keyClick(screen.window(), Qt::Key_Escape);
        QVERIFY(screen.waitFor([&] { return !screen.isShown("rememberedViewersSheet"); }));
        anna.reset(); // a forgotten viewer still in the room would be asked about again
        QVERIFY(screen.waitFor([&] { return !screen.isShown("viewerQuestion"); }, connectMs));

        auto ben = namedViewer(m_relay->endpoint(), QStringLiteral("Ben's tablet"));
        runTask(ben->controller->initRenderers());
        runTask(ben->controller->startSession(station->pin()));
        // Waits for the text and not just for a visible question, so a leftover question about the
        // first viewer cannot be mistaken for this one.
        QVERIFY(screen.waitFor([&] { return screen.text("viewerQuestionText") == texts.benWants; }, connectMs));
        QVERIFY(screen.click("denyViewerButton"));
        QVERIFY(screen.waitFor([&] { return ben->controller->admissionName() == QLatin1String("denied"); }, connectMs));
        QVERIFY(screen.waitFor([&] { return screen.text("viewerQuestionText") != texts.benWants; }));
        // A denied viewer gets no frames and leaves no entry in the station's store.
        QCOMPARE(framesOf(*ben->controller), quint64(0));
        QVERIFY(station->rememberedViewerStore().all().empty());
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
    }

    // A remembered viewer that cannot prove its pair (its secret is not the one the station
    // keeps): the station names it with "Camera identity check failed", asks nothing, and keeps
    // its entry for the person to remove.
    void aViewerFailingItsIdentityCheckIsNamed()
    {
        OwnPairingStore pairingStore;
        runTask(SettingsService::instance().setAllowAnyViewerWithPin(false));
        const auto reopen = qScopeGuard([] { runTask(SettingsService::instance().setAllowAnyViewerWithPin(true)); });
        ScreenTest screen(QStringLiteral("en"));
        QVERIFY(screen.openStation(QSize(412, 860), connectMs));
        WebRtcController* station = screen.session()->provider().babyController();
        const QString pin = station->pin().value_or(QString());
        // Holds the viewer's side of the pair. It is declared outside the block so that both
        // viewers below can use it, one after the other.
        TempPreferences annasPairs;
        {
            auto anna = namedViewer(m_relay->endpoint(), QStringLiteral("Anna's phone"), &annasPairs);
            runTask(anna->controller->initRenderers());
            runTask(anna->controller->startSession(pin));
            QVERIFY(screen.waitFor([&] { return screen.isShown("viewerQuestion"); }, connectMs));
            QVERIFY(screen.click("allowViewerButton"));
            // The station must have stored its side before the first viewer is destroyed at the
            // end of the block; otherwise the second one would meet a station that does not know
            // it.
            QVERIFY(screen.waitFor([&] { return station->rememberedViewerStore().all().size() == 1; }, connectMs));
        }
        pairing::CameraPairs pairs(annasPairs.source());
        // Pairs are looked up by PIN, and the station is still open with the same one. Keeping the
        // pair id while replacing the secret lets the station recognise which entry is claimed,
        // but the proof no longer matches.
        pairs.save(pin, pairing::CameraPair{pairs.find(pin)->pairId, pairing::newPairSecret()});

        auto anna = namedViewer(m_relay->endpoint(), QStringLiteral("Anna's phone"), &annasPairs);
        runTask(anna->controller->initRenderers());
        runTask(anna->controller->startSession(pin));
        QVERIFY(screen.waitFor([&] { return screen.isShown("viewerNotice0"); }, connectMs));
        QCOMPARE(screen.text("viewerNotice0"), QStringLiteral("Anna's phone: Camera identity check failed"));
        // A failed proof must not fall back to the question for new viewers, where one tap on
        // Allow would let it in. No pairing code and no frames may appear either.
        QVERIFY(!screen.isShown("viewerQuestion"));
        QVERIFY(!screen.isShown("stationPairingCode"));
        QCOMPARE(framesOf(*anna->controller), quint64(0));
        QVERIFY(!screen.saveScreenshot("station_identity_check_failed").isEmpty());
        // The entry created by the first viewer is still the only one: the failed attempt neither
        // removed it nor added another. The cast gives QCOMPARE two values of the same type.
        QCOMPARE(station->rememberedViewerStore().all().size(), size_t(1));
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
    }

    void landscapeLayouts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("sk") << "sk";
    }
    // A tablet in landscape has the one-line bar; fullscreen makes it immersive, and leaving it
    // brings the bar back. A phone turned sideways is immersive without asking; a viewer's dark
    // screen covers any layout.
    void landscapeLayouts()
    {
        QFETCH(QString, language);
        const Texts texts = textsIn(language);
        ScreenTest screen(language);
        // Here the station opens directly in a wide window, whereas the recording case reaches
        // this layout by resizing.
        QVERIFY(screen.openStation(QSize(1280, 720), connectMs));
        QCOMPARE(layoutOf(screen), QStringLiteral("tabletLandscapeLayout"));
        const QString pin = screen.session()->provider().babyController()->pin().value_or(QString());
        QCOMPARE(screen.text("pinText"), pin);
        QCOMPARE(screen.text("titleTag"), texts.title);
        QVERIFY(screen.waitFor([&] { return litShare(screen.window(), screen.item("preview")) > 0.3; }, connectMs));
        QVERIFY(!screen.saveScreenshot("station_tablet_landscape").isEmpty());

        QVERIFY(screen.click("fullscreenButton"));
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("immersiveLayout"); }));
        QCOMPARE(screen.text("pinCaption"), texts.caption);
        QCOMPARE(screen.text("pinText"), pin);
        // The immersive layout keeps the PIN and its caption but leaves out the detection line.
        QVERIFY(!screen.isShown("detectionText"));
        QVERIFY(screen.waitFor([&] { return litShare(screen.window(), screen.item("preview")) > 0.3; }, connectMs));
        QVERIFY(!screen.saveScreenshot("station_tablet_fullscreen").isEmpty());
        QVERIFY(screen.click("exitFullscreenButton"));
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("tabletLandscapeLayout"); }));

        // The landscape sheet: options side by side; dark screen covers the page.
        QVERIFY(screen.click("screenModeButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("screenModeSheet"); }));
        // The same sheet is used in portrait; this property tells its landscape form apart.
        QVERIFY(screen.item("screenModeSheet")->property("compact").toBool());
        QVERIFY(!screen.saveScreenshot("station_screen_mode_sheet_landscape").isEmpty());
        QVERIFY(screen.click("screenMode_black"));
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("babyDisplayOverlay"); }));
        // Dark screen and night light share one overlay, so layoutOf cannot distinguish them. The
        // missing caption shows that this is the dark one.
        QVERIFY(!screen.isShown("nightLightCaption"));
        // The button's wording is read from its tooltip here.
        QCOMPARE(screen.item("showCameraButton")->property("tooltip").toString(), texts.showCamera);
        QVERIFY(!screen.saveScreenshot("station_dark_screen").isEmpty());
        QVERIFY(screen.click("showCameraButton"));
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("tabletLandscapeLayout"); }));

        // These are the portrait phone's 412 by 860 turned sideways. The window is wider than
        // tall, as 1280 by 720 is, yet it gets the immersive layout, so orientation alone does not
        // decide.
        screen.window()->resize(860, 412);
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("immersiveLayout"); }));
        QVERIFY(screen.waitFor([&] { return litShare(screen.window(), screen.item("preview")) > 0.3; }, connectMs));
        QVERIFY(!screen.saveScreenshot("station_phone_landscape").isEmpty());

        // Taken before hanging up, because afterwards the provider no longer hands out the
        // controller whose destruction is awaited below.
        QPointer<WebRtcController> controller = screen.session()->provider().babyController();
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
        QVERIFY(screen.waitFor([&] { return controller.isNull(); }));
    }
};

// Supplies main() with the Qt application object and runs the slots of the class. The .moc include
// after it is needed because a Q_OBJECT class is defined in a source file, and it must come after
// that class.
QTEST_MAIN(TestCameraStationScreen)
#include "test_camera_station_screen.moc"
