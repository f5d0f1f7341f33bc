// The camera station screen over a real station session through the real relay, with a real
// viewer joining: its layouts, the PIN card, status and viewer count, copying the PIN, the
// screen-mode sheet and the dark-screen and night-light pages, and hanging up.

#include "screen_test.h"
#include "video_pixels.h"

#include "live_device.h"
#include "relay_process.h"
#include "run_task.h"
#include "services/recording/local_recording_service.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"
#include "theme/app_theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTimer>

using namespace nidora;

namespace {

constexpr int connectMs = 30000;

struct Texts
{
    QString title, caption, viewers0, viewers1, waiting, connected, detection, copied, sheetTitle, nightLight, showCamera;
};

Texts textsIn(const QString& language)
{
    if (language == QLatin1String("sk"))
        return {"Kamera", "PIN pre prehliadače", "Prehliadače: 0", "Prehliadače: 1", "Čaká na prehliadač", "Pripojené · LAN",
                "Sledujem zvuk a pohyb…", "PIN skopírovaný", "Obrazovka kamery", "Nočné svetlo", "Zobraziť kameru"};
    return {"Camera", "PIN for viewers", "Viewers: 0", "Viewers: 1", "Waiting for viewer", "Connected · LAN",
            "Monitoring sound & motion…", "PIN copied", "Camera screen", "Night light", "Show camera"};
}

} // namespace

class TestCameraStationScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<RelayProcess> m_relay;

    static QString layoutOf(ScreenTest& screen)
    {
        for (const char* name : {"portraitLayout", "tabletLandscapeLayout", "immersiveLayout", "babyDisplayOverlay"}) {
            if (screen.isShown(QString::fromLatin1(name)))
                return QString::fromLatin1(name);
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        ScreenTest::setUpProcess();
        m_relay = std::make_unique<RelayProcess>(QStringList{QStringLiteral("--guess-exempt-loopback")});
        LaunchOptions& launch = LaunchOptions::current();
        launch.media = loopbackMediaOptions();
        launch.media.captureSource = media::MediaEngineOptions::CaptureSource::TestPattern;
        launch.relayEndpoint = m_relay->endpoint();
        // These cases are about the station's screen with viewers on it, not about letting them in.
        runTask(SettingsService::instance().setAllowAnyViewerWithPin(true));
    }
    void init() { ScreenTest::setMobileMode(true); }
    void cleanup() { ScreenTest::setMobileMode(false); }
    void cleanupTestCase() { m_relay.reset(); }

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
        QVERIFY(screen.openStation(QSize(412, 860), connectMs));
        QCOMPARE(layoutOf(screen), QStringLiteral("portraitLayout"));
        WebRtcController* station = screen.session()->provider().babyController();
        QVERIFY(station);
        const QString pin = station->pin().value_or(QString());
        QCOMPARE(pin.size(), 6);

        QCOMPARE(screen.text("titleTag"), texts.title);
        QCOMPARE(screen.text("pinCaption"), texts.caption);
        QCOMPARE(screen.text("pinText"), pin);
        QCOMPARE(screen.text("detectionText"), texts.detection);
        QVERIFY(screen.waitFor([&] { return screen.text("statusChipText") == texts.waiting; }, connectMs));
        QCOMPARE(screen.text("viewersText"), texts.viewers0);
        QVERIFY(screen.waitFor([&] { return litShare(screen.window(), screen.item("preview")) > 0.3; }, connectMs));

        LiveDevice viewer(DeviceRole::parent, m_relay->endpoint());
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
        QVERIFY(screen.item("screenMode_normal")->property("selected").toBool());
        QVERIFY(!screen.saveScreenshot("station_screen_mode_sheet").isEmpty());
        QVERIFY(screen.click("screenMode_nightLight"));
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("babyDisplayOverlay"); }));
        QVERIFY(!screen.isShown("screenModeSheet"));
        QCOMPARE(screen.text("nightLightCaption"), texts.nightLight);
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
        QCOMPARE(screen.stackDepth(), 1);
        QVERIFY(!screen.session()->provider().babyController());
        QVERIFY(screen.waitFor([&] { return controller.isNull(); }));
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
        SessionHolder::setControllerOverride([&engine](WebRtcController::Dependencies& dependencies) {
            engine = qobject_cast<media::GstMediaEngine*>(dependencies.engine);
            dependencies.timings.security.motion = MotionTimings{std::chrono::milliseconds(0), std::chrono::milliseconds(300),
                                                                 std::chrono::milliseconds(1500)};
            dependencies.timings.security.motionPoll = std::chrono::milliseconds(200);
        });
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
        const QColor muted = screen.item("detectionText")->property("color").value<QColor>();
        QCOMPARE(muted, QColor::fromRgba(AppTheme::mutedBlueGrey));

        QTimer walking; // someone walking through the room
        walking.setInterval(300);
        QObject::connect(&walking, &QTimer::timeout, [engine] { engine->injectMotion(); });
        walking.start();
        QVERIFY(screen.waitFor([&] { return screen.text("detectionText") == motion; }, connectMs));
        QCOMPARE(screen.item("detectionText")->property("color").value<QColor>(), QColor::fromRgba(AppTheme::alertRed));
        QVERIFY(!screen.saveScreenshot("station_motion_detected").isEmpty());
        walking.stop();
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
        QVERIFY(!screen.isShown("stationRecordingBadge"));

        QVERIFY(runTask(viewer.controller->setRecording(true, RecordingQuality::low, RecordingSink::baby)));
        QVERIFY(screen.waitFor([&] { return station->recordingActive(); }, connectMs));
        QCOMPARE(layoutOf(screen), QStringLiteral("portraitLayout"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("stationRecordingBadge"); }));
        QVERIFY(screen.waitFor([&] { return screen.text("recordingBadgeText") == QStringLiteral("REC 00:01"); }, connectMs));
        QVERIFY(!screen.saveScreenshot("station_recording_portrait").isEmpty());

        screen.window()->resize(1280, 720);
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("tabletLandscapeLayout"); }));
        QVERIFY(screen.waitFor([&] { return screen.isShown("stationRecordingBadge"); }));
        QVERIFY(!screen.saveScreenshot("station_recording_tablet").isEmpty());
        QVERIFY(screen.click("fullscreenButton"));
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("immersiveLayout"); }));
        QVERIFY(screen.waitFor([&] { return screen.isShown("stationRecordingBadge"); }));
        QVERIFY(screen.text("recordingBadgeText").startsWith(QStringLiteral("REC 00:")));
        QVERIFY(!screen.saveScreenshot("station_recording_fullscreen").isEmpty());

        QVERIFY(runTask(viewer.controller->setRecording(false)));
        QVERIFY(screen.waitFor([&] { return !station->recordingActive() && !screen.isShown("stationRecordingBadge"); }, connectMs));
        QVERIFY(screen.click("exitFullscreenButton"));
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("tabletLandscapeLayout"); }));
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
        QVERIFY(!screen.isShown("detectionText"));
        QVERIFY(screen.waitFor([&] { return litShare(screen.window(), screen.item("preview")) > 0.3; }, connectMs));
        QVERIFY(!screen.saveScreenshot("station_tablet_fullscreen").isEmpty());
        QVERIFY(screen.click("exitFullscreenButton"));
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("tabletLandscapeLayout"); }));

        // The landscape sheet: options side by side; dark screen covers the page.
        QVERIFY(screen.click("screenModeButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("screenModeSheet"); }));
        QVERIFY(screen.item("screenModeSheet")->property("compact").toBool());
        QVERIFY(!screen.saveScreenshot("station_screen_mode_sheet_landscape").isEmpty());
        QVERIFY(screen.click("screenMode_black"));
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("babyDisplayOverlay"); }));
        QVERIFY(!screen.isShown("nightLightCaption"));
        QCOMPARE(screen.item("showCameraButton")->property("tooltip").toString(), texts.showCamera);
        QVERIFY(!screen.saveScreenshot("station_dark_screen").isEmpty());
        QVERIFY(screen.click("showCameraButton"));
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("tabletLandscapeLayout"); }));

        screen.window()->resize(860, 412);
        QVERIFY(screen.waitFor([&] { return layoutOf(screen) == QLatin1String("immersiveLayout"); }));
        QVERIFY(screen.waitFor([&] { return litShare(screen.window(), screen.item("preview")) > 0.3; }, connectMs));
        QVERIFY(!screen.saveScreenshot("station_phone_landscape").isEmpty());

        QPointer<WebRtcController> controller = screen.session()->provider().babyController();
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
        QVERIFY(screen.waitFor([&] { return controller.isNull(); }));
    }
};

QTEST_MAIN(TestCameraStationScreen)
#include "test_camera_station_screen.moc"
