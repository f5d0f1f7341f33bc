// The viewer screen over real stations through the real relay: one, two and four live cameras
// in grid, focus and fullscreen; the remote controls, push-to-talk and the screen-mode sheet;
// closing panes and hanging up leave no controller behind; the armed chip, the alert banner over
// a pane when its station sees motion, and the events sheet; what a pane says while its station
// decides about letting it in, the pairing code, "Not verified" and a failed identity check.

#include "screen_test.h"
#include "video_pixels.h"

#include "fake_recorder_channel.h"
#include "live_device.h"
#include "relay_process.h"
#include "run_task.h"
#include "platform/method_channel_registry.h"
#include "services/push/push_notification_service.h"
#include "theme/app_theme.h"
#include "services/recording/local_recording_service.h"
#include "services/security/event_log_service.h"
#include "services/security/security_mode_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

using namespace nidora;

namespace {

// Upper limit in milliseconds for waits that depend on a connection, a station or video. A wait
// ends as soon as its condition holds, so the large value costs time only when something fails.
constexpr int connectMs = 30000;
// How long m_alarmStation keeps an alert on after motion. It has to outlast the banner checks, the
// screenshot and the click on the cross, yet stay well under connectMs, because the tests also
// wait for the alert to end: 8 s against 30 s.
constexpr std::chrono::milliseconds alarmHold{8000};

struct Texts
{
    QString title, connected, camera1, sheetTitle, backTooltip, tapToTalk, noTorch, controls;
};

Texts textsIn(const QString& language)
{
    if (language == QLatin1String("sk"))
        return {"Prehliadač", "Pripojené · LAN", "Kamera 1", "Obrazovka kamery", "Späť na všetky kamery", "Ťukni a hovor",
                "Táto kamera nemá baterku", "Ovládanie: "};
    return {"Viewer", "Connected · LAN", "Camera 1", "Camera screen", "Back to all cameras", "Tap to talk",
            "This camera has no flashlight", "Controls: "};
}

// Texts of the armed mode, filled by position like Texts. The three state names are the same in
// both languages; the tooltips, the banner and the event texts differ.
struct SecurityTexts
{
    QString disarmed, arming, armed, armTooltip, disarmTooltip, motionBanner, eventsTitle, motionEvent, noEvents;
};

SecurityTexts securityTextsIn(const QString& language)
{
    if (language == QLatin1String("sk"))
        return {"Disarmed", "Arming...", "Armed", "V režime Armed pohyb a hlasný zvuk zobudia prehliadač",
                "Disarm - len live obraz, bez poplachov", "Detegovaný pohyb - skontroluj kameru", "Udalosti",
                "Detegovaný pohyb", "Zatiaľ žiadne udalosti"};
    return {"Disarmed", "Arming...", "Armed", "When Armed, motion and loud sound wake the Viewer",
            "Disarm - live view only, no alerts", "Motion detected - check the camera", "Events", "Motion detected",
            "No events yet"};
}

// Keeps changing a station's test picture, as someone walking through the room would.
class MotionInjector
{
public:
    explicit MotionInjector(media::GstMediaEngine& engine)
    {
        m_timer.setInterval(300);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [&engine] { engine.injectMotion(); });
    }
    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }

private:
    QTimer m_timer;
};

// A station that records into its phone gallery, as a phone does.
class GalleryRecorder : public LocalRecordingService
{
public:
    // Both coroutines finish at once and write nothing, which is enough for the station to switch
    // its recording state on and off without a gallery.
    QCoro::Task<> start() override { co_return; }
    QCoro::Task<> stop() override { co_return; }
};

struct RecordingTexts
{
    QString record, stop, qualityTitle, qualityDescription, sinkTitle, camerasTitle, atLeastOne, onPhone, onComputer,
        savedPrefix, showInFolder, cannotRecordItself;
};

RecordingTexts recordingTextsIn(const QString& language)
{
    if (language == QLatin1String("sk"))
        return {"Nahrávať", "Zastaviť nahrávanie", "Kvalita nahrávania", "Vyber kvalitu a potom, kam sa majú klipy uložiť.",
                "Uložiť nahrávanie do", "Kamery na nahrávanie", "Vyber aspoň jednu kameru",
                "Nahráva sa na telefóne kamery", "Nahráva sa na tomto počítači", "Uložené na tomto počítači:\n", "Otvoriť priečinok",
                "Nedostupné: vybraná kamera nevie nahrávať sama"};
    return {"Record", "Stop recording", "Recording quality", "Choose quality, then where to save the clips.",
            "Save recording to", "Cameras to record", "Select at least one camera", "Recording on the camera phone",
            "Recording on this computer", "Saved on this computer:\n", "Show in folder",
            "Not available: a chosen camera cannot record by itself"};
}

// Looks inside one parent because every pane has children with the same object names, so a search
// by name over the whole screen could return another pane's item. A null parent or a missing child
// gives null, and callers that use the result directly count on the child being there.
QQuickItem* childOf(QQuickItem* parent, const char* name)
{
    return parent ? parent->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
}

// A null pane or a pane without a banner counts as not showing, so this can be polled while the
// panes change. It reads the "shown" property and not the animation, which is why the tests wait
// separately for the strip's opacity to reach 1.0.
bool bannerShows(QQuickItem* pane)
{
    QQuickItem* banner = childOf(pane, "alertBanner");
    return banner && banner->property("shown").toBool();
}

struct PairingTexts
{
    QString waiting, declined, expired, failed, notVerified, codePrefix;
};

PairingTexts pairingTextsIn(const QString& language)
{
    if (language == QLatin1String("sk"))
        return {"Čaká sa na súhlas kamery", "Kamera odmietla", "Kamera neodpovedala včas",
                "Kontrola totožnosti kamery zlyhala", "Neoverené", "Kód párovania: "};
    return {"Waiting for the camera's OK", "The camera declined", "The camera did not answer in time",
            "Camera identity check failed", "Not verified", "Pairing code: "};
}

// The text of the first pane's item of this name, or a note that it is not shown.
QString paneText(ScreenTest& screen, const char* name)
{
    QQuickItem* found = childOf(screen.item(QStringLiteral("cameraPane0")), name);
    return found && found->isVisible() ? found->property("text").toString() : QStringLiteral("<%1 not shown>").arg(name);
}

// A started station of the pairing protocol (`pairing`: else the plain one) that asks about
// new viewers unless `open`; `adjust` changes its dependencies further.
std::unique_ptr<LiveDevice> pairingStation(const QUrl& relay, bool pairing, bool open,
                                           std::function<void(WebRtcController::Dependencies&)> adjust = {},
                                           std::optional<QString> pin = std::nullopt)
{
    auto station = std::make_unique<LiveDevice>(DeviceRole::baby, relay, std::nullopt, nullptr,
                                                [&](WebRtcController::Dependencies& dependencies) {
                                                    dependencies.pairing.enabled = pairing;
                                                    if (adjust)
                                                        adjust(dependencies);
                                                });
    runTask(station->settings.setAllowAnyViewerWithPin(open));
    runTask(station->controller->initRenderers());
    runTask(station->controller->startSession(pin));
    return station;
}

} // namespace

class TestViewerScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<RelayProcess> m_relay;
    // Addressed by index through pinOf. Station 0 also serves as the unaffected neighbour in the
    // alert, lost connection and recording tests.
    std::vector<std::unique_ptr<LiveDevice>> m_stations;
    std::unique_ptr<LiveDevice> m_alarmStation;
    std::unique_ptr<LiveDevice> m_recordingStation; // records into its gallery
    // The test keeps its own reference after handing the fake to the registry, so it can clear the
    // calls and read the number of frames while a recording runs.
    std::shared_ptr<FakeRecorderChannel> m_desktopRecorder = std::make_shared<FakeRecorderChannel>();

    // An index outside the list throws from at(), and a station without a pin gives an empty
    // string.
    QString pinOf(int station) const { return m_stations.at(station)->controller->pin().value_or(QString()); }

    // Pairs the first `count` stations (the second named "Garáž") and opens the viewer in their place.
    bool openViewer(ScreenTest& screen, int count)
    {
        QStringList pins;
        for (int i = 0; i < count; ++i)
            pins << pinOf(i);
        return openViewerOn(screen, pins);
    }
    bool openViewerOn(ScreenTest& screen, const QStringList& pins)
    {
        return screen.openViewerOn(pins, QStringLiteral("Garáž"));
    }

    // Every pane shows moving video, not black.
    static bool videoShows(ScreenTest& screen, const QStringList& items)
    {
        // All named items must be lit in the same poll, each with a share of at least 0.3. With
        // shares of 0.6 and 0.1 the poll fails and is tried again until connectMs has passed.
        return screen.waitFor(
            [&] {
                for (const QString& name : items) {
                    if (litShare(screen.window(), screen.item(name)) < 0.3)
                        return false;
                }
                return true;
            },
            connectMs);
    }

    // Object names of the first panes: 2 gives cameraPane0 and cameraPane1.
    static QStringList panes(int count)
    {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("cameraPane%1").arg(i);
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ScreenTest::setUpProcess();
        // Every station of these cases opens its room from this one address.
        m_relay = std::make_unique<RelayProcess>(
            QStringList{QStringLiteral("--guess-exempt-loopback"), QStringLiteral("--max-rooms-per-address"), QStringLiteral("0")});
        LaunchOptions& launch = LaunchOptions::current();
        launch.media = loopbackMediaOptions();
        launch.media.captureSource = media::MediaEngineOptions::CaptureSource::TestPattern;
        launch.relayEndpoint = m_relay->endpoint();
        for (int i = 0; i < 4; ++i) {
            m_stations.push_back(std::make_unique<LiveDevice>(DeviceRole::baby, m_relay->endpoint()));
            runTask(m_stations.back()->controller->initRenderers());
            runTask(m_stations.back()->controller->startSession());
        }
        // Holds each alert long enough for the banner to be looked at and closed by a tap.
        m_alarmStation = std::make_unique<LiveDevice>(
            DeviceRole::baby, m_relay->endpoint(), std::nullopt, nullptr,
            [](WebRtcController::Dependencies& dependencies) { dependencies.timings.security.motion.hold = alarmHold; });
        runTask(m_alarmStation->controller->initRenderers());
        runTask(m_alarmStation->controller->startSession());
        m_recordingStation = std::make_unique<LiveDevice>(
            DeviceRole::baby, m_relay->endpoint(), std::nullopt, nullptr, [](WebRtcController::Dependencies& dependencies) {
                dependencies.localRecorder = [] { return std::make_unique<GalleryRecorder>(); };
            });
        runTask(m_recordingStation->controller->initRenderers());
        runTask(m_recordingStation->controller->startSession());
        MethodChannelRegistry::instance().registerChannel(MethodChannelRegistry::desktopRecorderChannelName(), m_desktopRecorder);
    }
    void cleanupTestCase()
    {
        m_recordingStation.reset();
        m_alarmStation.reset();
        m_stations.clear();
        m_relay.reset();
    }

    void layouts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("count");
        for (const char* language : {"en", "sk"}) {
            for (int count : {1, 2, 4})
                QTest::addRow("%s, %d", language, count) << QString::fromLatin1(language) << count;
        }
    }
    // Grid, focus and fullscreen with live video in every pane.
    void layouts()
    {
        QFETCH(QString, language);
        QFETCH(int, count);
        const Texts texts = textsIn(language);
        ScreenTest screen(language);
        QVERIFY(openViewer(screen, count));
        const QString suffix = QStringLiteral("%1cam").arg(count);

        QCOMPARE(screen.text("titleTag"), texts.title);
        QVERIFY(screen.waitFor([&] { return screen.text("statusChipText") == texts.connected; }, connectMs));
        QVERIFY(videoShows(screen, panes(count)));
        QCOMPARE(screen.item("cameraPane0")->findChild<QQuickItem*>("nameTagText")->property("text").toString(), texts.camera1);
        QCOMPARE(screen.isShown("closePaneButton"), count > 1);
        QCOMPARE(screen.isEnabled("addCameraHeaderButton"), count < 4);
        QCOMPARE(screen.isShown("addCameraButton"), count < 4);
        QVERIFY(screen.isEnabled("switchCameraChip"));
        // With several cameras the control row names the one it acts on.
        QCOMPARE(screen.isShown("controlsCameraLabel"), count > 1);
        QCOMPARE(screen.text("controlsCameraLabel"), texts.controls + texts.camera1);
        QCOMPARE(screen.item("pttButton")->property("holdToTalk").toBool(), false);
        QCOMPARE(screen.item("pttButton")->property("tooltip").toString(), texts.tapToTalk);
        QVERIFY(!screen.saveScreenshot("viewer_grid_" + suffix).isEmpty());

        // Focus on the last camera: the others become thumbnails.
        QVERIFY(screen.click(QStringLiteral("cameraPane%1").arg(count - 1)));
        QVERIFY(screen.waitFor([&] { return screen.isShown("focusLayout"); }));
        QCOMPARE(screen.isShown("thumbnailStrip"), count > 1);
        QCOMPARE(screen.isShown("gridButton"), true);
        QCOMPARE(screen.item("gridButton")->property("tooltip").toString(), texts.backTooltip);
        QStringList focused{QStringLiteral("focusMain")};
        if (count > 1)
            focused << QStringLiteral("thumbnail0");
        QVERIFY(videoShows(screen, focused));
        QVERIFY(!screen.saveScreenshot("viewer_focus_" + suffix).isEmpty());

        // Fullscreen over every camera, and back to the focus it came from.
        QVERIFY(screen.click("fullscreenButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("fullscreenMonitor"); }));
        QStringList videos;
        for (int i = 0; i < count; ++i)
            videos << QStringLiteral("fullscreenVideo%1").arg(i);
        QVERIFY(videoShows(screen, videos));
        QCOMPARE(screen.text("statusChipText"), texts.connected);
        // Each fullscreen pane carries its camera's label; the control column names its camera.
        QSet<QString> tags;
        for (int i = 0; i < count; ++i) {
            QQuickItem* tag = screen.item(QStringLiteral("fullscreenNameTag%1").arg(i));
            QVERIFY(tag && tag->isVisible());
            tags << tag->findChild<QQuickItem*>("nameTagText")->property("text").toString();
        }
        QCOMPARE(screen.item("fullscreenNameTag0")->findChild<QQuickItem*>("nameTagText")->property("text").toString(), texts.camera1);
        QCOMPARE(int(tags.size()), count); // one label per camera, none empty or repeated
        QVERIFY(!tags.contains(QString()));
        QCOMPARE(screen.isShown("controlsCameraLabel"), count > 1);
        QCOMPARE(screen.text("controlsCameraLabel"), texts.camera1);
        QVERIFY(!screen.saveScreenshot("viewer_fullscreen_" + suffix).isEmpty());
        QVERIFY(screen.click("exitFullscreenButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("focusLayout"); }));
        QVERIFY(screen.click("gridButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("cameraGrid"); }));

        // Esc steps back the same way, and never away from the live session.
        QVERIFY(screen.click(QStringLiteral("cameraPane%1").arg(count - 1)));
        QVERIFY(screen.waitFor([&] { return screen.isShown("focusLayout"); }));
        QVERIFY(screen.click("fullscreenButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("fullscreenMonitor"); }));
        QTest::keyClick(screen.window(), Qt::Key_Escape);
        QVERIFY(screen.waitFor([&] { return screen.isShown("focusLayout"); }));
        QTest::keyClick(screen.window(), Qt::Key_Escape);
        QVERIFY(screen.waitFor([&] { return screen.isShown("cameraGrid"); }));
        QTest::keyClick(screen.window(), Qt::Key_Escape);
        QCOMPARE(screen.currentScreenName(), QStringLiteral("viewerScreen"));
        QCOMPARE(screen.session()->cameraCount(), count);

        // Hang-up: back to role selection, every camera's controller gone.
        QList<QPointer<WebRtcController>> controllers;
        for (WebRtcController* camera : screen.session()->provider().parentCams())
            controllers << camera;
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
        QCOMPARE(screen.session()->cameraCount(), 0);
        QVERIFY(screen.waitFor([&] { return std::all_of(controllers.begin(), controllers.end(), [](const auto& c) { return c.isNull(); }); }));
    }

    void remoteControlsAndSheet_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("sk") << "sk";
    }
    // The strip acts on the selected camera's station: camera switch, screen mode through the
    // sheet, push-to-talk; the torch of a station without one shows as unavailable.
    void remoteControlsAndSheet()
    {
        QFETCH(QString, language);
        const Texts texts = textsIn(language);
        ScreenTest screen(language);
        QVERIFY(openViewer(screen, 2));
        QVERIFY(screen.waitFor([&] { return screen.text("statusChipText") == texts.connected; }, connectMs));
        QVERIFY(screen.waitFor([&] { return screen.isEnabled("switchCameraChip"); }, connectMs));
        // The grid's controls act on the first camera; focusing the second moves them there.
        QVERIFY(screen.click("cameraPane1"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("focusLayout"); }));
        WebRtcController* station = m_stations[1]->controller.get();

        QVERIFY(screen.click("switchCameraChip"));
        QVERIFY(screen.waitFor([&] { return station->frontCamera(); }, connectMs));
        QVERIFY(screen.waitFor([&] { return screen.item("switchCameraChip")->property("active").toBool(); }, connectMs));
        QVERIFY(!m_stations[0]->controller->frontCamera());

        // Tooltips are the app's own: ink blue, white type.
        QQuickItem* chip = screen.item("switchCameraChip");
        QTest::mouseMove(screen.window(), chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint());
        QQuickItem* tip = nullptr;
        QVERIFY(screen.waitFor([&] {
            tip = screen.window()->findChild<QQuickItem*>(QStringLiteral("tooltipBackground"));
            return tip && tip->isVisible() && tip->width() > 0;
        }));
        QCOMPARE(tip->property("color").value<QColor>(), QColor::fromRgba(AppTheme::inkBlue));
        QVERIFY(!screen.saveScreenshot("viewer_tooltip").isEmpty());
        QTest::mouseMove(screen.window(), QPoint(5, 5));

        // The station said it has no torch: the chip is unavailable, and the line below says why.
        QVERIFY(screen.waitFor([&] { return !screen.isEnabled("torchChip") && screen.text("torchHint") == texts.noTorch; }, connectMs));
        QVERIFY(!screen.item("torchChip")->property("active").toBool());

        QVERIFY(screen.click("screenModeChip"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("screenModeSheet"); }));
        QCOMPARE(screen.text("sheetTitle"), texts.sheetTitle);
        QVERIFY(!screen.saveScreenshot("viewer_screen_mode_sheet").isEmpty());
        // Esc closes the sheet and nothing more.
        QTest::keyClick(screen.window(), Qt::Key_Escape);
        QVERIFY(screen.waitFor([&] { return !screen.isShown("screenModeSheet"); }));
        QVERIFY(screen.isShown("focusLayout"));
        QVERIFY(screen.click("screenModeChip"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("screenModeSheet"); }));
        QVERIFY(screen.click("screenMode_black"));
        QVERIFY(screen.waitFor([&] { return station->displayMode() == BabyDisplayMode::black; }, connectMs));
        QVERIFY(screen.waitFor([&] { return screen.item("screenModeChip")->property("active").toBool(); }, connectMs));
        QVERIFY(!screen.isShown("screenModeSheet"));

        // A desktop taps to talk: on, then off.
        WebRtcController* camera = screen.session()->provider().parentCams().at(1);
        QVERIFY(screen.click("pttButton"));
        QVERIFY(screen.waitFor([&] { return camera->talking(); }, connectMs));
        QVERIFY(screen.waitFor([&] { return screen.item("pttButton")->property("talking").toBool(); }));
        // It looks held down while talking: circled and sunk in.
        QQuickItem* ptt = screen.item("pttButton");
        QVERIFY(ptt->findChild<QQuickItem*>("pttTalkingRing")->isVisible());
        QVERIFY(screen.waitFor([&] { return ptt->findChild<QQuickItem*>("pttDisc")->scale() < 1.0; }));
        QVERIFY(!screen.saveScreenshot("viewer_talking").isEmpty());
        QVERIFY(screen.click("pttButton"));
        QVERIFY(screen.waitFor([&] { return !camera->talking(); }, connectMs));
        QVERIFY(screen.waitFor([&] { return !ptt->findChild<QQuickItem*>("pttTalkingRing")->isVisible(); }));

        runTask(station->setDisplayMode(BabyDisplayMode::normal));
        if (station->frontCamera())
            runTask(station->switchCamera());
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
    }

    void armedModeAlertsAndEvents_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("sk") << "sk";
    }
    // The armed chip arms and disarms the viewer; while armed, motion at the second station
    // raises the banner over its pane only, pushing the pane's buttons down; the close cross hides
    // it and clears the camera's alert, and the next detection brings it back. The events sheet
    // lists the detection first and "Clear" empties it.
    void armedModeAlertsAndEvents()
    {
        QFETCH(QString, language);
        const Texts texts = textsIn(language);
        const SecurityTexts security = securityTextsIn(language);
        SecurityModeService& mode = SecurityModeService::instance();
        ScreenTest screen(language);
        QVERIFY(openViewerOn(screen, {pinOf(0), m_alarmStation->controller->pin().value_or(QString())}));
        QVERIFY(screen.waitFor([&] { return screen.text("statusChipText") == texts.connected; }, connectMs));
        QVERIFY(videoShows(screen, panes(2)));
        QCOMPARE(screen.text("armedChipText"), security.disarmed);
        QCOMPARE(screen.item("armedChip")->property("tooltip").toString(), security.armTooltip);
        QCOMPARE(screen.item("eventHistoryButton")->property("tooltip").toString(),
                 language == QLatin1String("sk") ? QStringLiteral("História udalostí") : QStringLiteral("Event history"));

        // Arming, then a tap disarms before the period is over.
        mode.setArmingPeriod(std::chrono::minutes(10));
        QVERIFY(screen.click("armedChip"));
        QVERIFY(screen.waitFor([&] { return mode.state() == ArmState::arming; }));
        QVERIFY(screen.waitFor([&] { return screen.text("armedChipText") == security.arming; }));
        QCOMPARE(screen.item("armedChip")->property("tooltip").toString(), security.disarmTooltip);
        QVERIFY(!screen.saveScreenshot("viewer_arming").isEmpty());
        QVERIFY(screen.click("armedChip"));
        QVERIFY(screen.waitFor([&] { return mode.state() == ArmState::disarmed; }));
        QVERIFY(screen.waitFor([&] { return screen.text("armedChipText") == security.disarmed; }));

        // The panes live on through every state change of their cameras (a rebuilt pane restarts its video).
        const QPointer<QQuickItem> pane = screen.item("cameraPane1");
        QVERIFY(pane);

        // Motion while disarmed raises no banner.
        WebRtcController* garage = screen.session()->provider().parentCams().at(1);
        MotionInjector motion(m_alarmStation->engine);
        motion.start();
        QVERIFY(screen.waitFor([&] { return m_alarmStation->controller->securityAlertActive(); }, connectMs));
        motion.stop();
        QVERIFY(!bannerShows(screen.item("cameraPane1")));

        // Armed: the station's next detection shows on its pane only.
        QVERIFY(screen.waitFor([&] { return !m_alarmStation->controller->securityAlertActive(); }, connectMs));
        mode.setArmingPeriod(std::chrono::milliseconds(200));
        QVERIFY(screen.click("armedChip"));
        QVERIFY(screen.waitFor([&] { return screen.text("armedChipText") == security.armed; }, connectMs));
        QCOMPARE(screen.item("armedChip")->property("tooltip").toString(), security.disarmTooltip);
        // The relay the window was started with holds the room armed, not the configured one.
        PushNotificationService windowRelay({[this] { return m_relay->endpoint(); }, {}});
        const QString garagePin = m_alarmStation->controller->pin().value_or(QString());
        QVERIFY(screen.waitFor([&] { return runTask(windowRelay.fetchRoomArmed(garagePin)) == true; }, connectMs));
        motion.start();
        QVERIFY(screen.waitFor([&] { return bannerShows(screen.item("cameraPane1")); }, connectMs));
        motion.stop(); // the station holds its alert on; a new detection would end it and start another
        QCOMPARE(screen.item("cameraPane1"), pane.data());
        const qreal closeTop = screen.item("cameraPane0")->findChild<QQuickItem*>("closePaneButton")->y();
        QCOMPARE(childOf(pane, "alertBannerText")->property("text").toString(), security.motionBanner);
        QVERIFY(garage->securityAlertActive());
        QVERIFY(!bannerShows(screen.item("cameraPane0")));
        QCOMPARE(childOf(pane, "closePaneButton")->y(), closeTop + 44); // moved below the banner
        QVERIFY(screen.waitFor([&] { return childOf(pane, "alertBannerStrip")->opacity() == 1.0; })); // slid in
        QVERIFY(!screen.saveScreenshot("viewer_alert_banner").isEmpty());

        // The close cross hides it and clears the camera's alert; the next detection shows it again.
        QQuickItem* close = childOf(pane, "alertBannerClose");
        const QPointF centre = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
        QVERIFY(bannerShows(pane));
        QTest::mouseClick(screen.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QVERIFY(screen.waitFor([&] { return !bannerShows(pane) && !garage->securityAlertActive(); }));
        QCOMPARE(childOf(pane, "closePaneButton")->y(), closeTop);
        QCOMPARE(screen.currentScreenName(), QStringLiteral("viewerScreen")); // the tap did not reach the pane
        QVERIFY(screen.isShown("cameraGrid"));
        QVERIFY(screen.waitFor([&] { return !m_alarmStation->controller->securityAlertActive(); }, connectMs));
        motion.start();
        QVERIFY(screen.waitFor([&] { return bannerShows(pane); }, connectMs));
        motion.stop();

        // The events sheet: the detection first, under the camera's name; "Clear" empties it.
        QVERIFY(screen.click("eventHistoryButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("eventsSheet"); }));
        QCOMPARE(screen.text("eventsTitle"), security.eventsTitle);
        QVERIFY(screen.waitFor([&] { return screen.item("eventRow0") != nullptr; }));
        QCOMPARE(screen.item("eventRow0")->property("title").toString(), security.motionEvent);
        QCOMPARE(screen.item("eventRow0")->property("subtitle").toString(), QStringLiteral("Garáž"));
        QVERIFY(!screen.isShown("noEventsText"));
        QVERIFY(!screen.saveScreenshot("viewer_events_sheet").isEmpty());
        QVERIFY(screen.click("clearEventsButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("noEventsText"); }));
        QCOMPARE(screen.text("noEventsText"), security.noEvents);
        QVERIFY(EventLogService::instance().events().isEmpty());
        QVERIFY(!screen.saveScreenshot("viewer_events_cleared").isEmpty());
        QTest::mouseClick(screen.window(), Qt::LeftButton, Qt::NoModifier, QPoint(640, 40)); // above the sheet
        QVERIFY(screen.waitFor([&] { return !screen.isShown("eventsSheet"); }));
        QCOMPARE(screen.currentScreenName(), QStringLiteral("viewerScreen"));

        // Disarming leaves the stations and the relay disarmed for the next test.
        QVERIFY(screen.click("armedChip"));
        QVERIFY(screen.waitFor([&] { return mode.state() == ArmState::disarmed; }));
        QVERIFY(screen.waitFor([&] { return !m_alarmStation->controller->securityAlertActive(); }, connectMs));
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
    }

    void connectionLostAlarm_data()
    {
        // The banner carries the name that openViewerOn gives the second camera. The event text
        // does not; there the name is in the row's subtitle.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("event");
        QTest::newRow("en") << "en" << "Garáž is unreachable while Armed" << "Camera connection lost";
        QTest::newRow("sk") << "sk" << "Garáž je nedostupná v režime Armed" << "Spojenie s kamerou stratené";
    }
    // A camera that goes away while armed raises a ringing banner over its pane; the close cross
    // silences it, and the events sheet keeps the loss under the camera's name.
    void connectionLostAlarm()
    {
        QFETCH(QString, language);
        QFETCH(QString, banner);
        QFETCH(QString, event);
        const Texts texts = textsIn(language);
        const SecurityTexts security = securityTextsIn(language);
        SecurityModeService& mode = SecurityModeService::instance();
        // Set before the ScreenTest exists, so the viewer's controllers are built with the short
        // times: 300 ms until a lost connection counts, and 200 ms for the ring.
        SessionHolder::setControllerOverride([](WebRtcController::Dependencies& dependencies) {
            dependencies.timings.security.connectionLostAfter = std::chrono::milliseconds(300);
            dependencies.timings.security.connectionLostRing = std::chrono::milliseconds(200);
        });
        // The override is static and would otherwise reach the controllers of later tests. A guard
        // is needed because a failed QVERIFY returns from the middle of the test.
        const auto restore = qScopeGuard([] { SessionHolder::setControllerOverride({}); });
        // A station of its own, because it is destroyed halfway through, while the shared ones are
        // still needed by the tests that follow.
        auto leaving = std::make_unique<LiveDevice>(DeviceRole::baby, m_relay->endpoint());
        runTask(leaving->controller->initRenderers());
        runTask(leaving->controller->startSession());

        ScreenTest screen(language);
        QVERIFY(openViewerOn(screen, {pinOf(0), leaving->controller->pin().value_or(QString())}));
        QVERIFY(screen.waitFor([&] { return screen.text("statusChipText") == texts.connected; }, connectMs));
        QVERIFY(videoShows(screen, panes(2)));
        // Arming has to be complete before the station goes, since the alarm is about a loss while
        // armed.
        mode.setArmingPeriod(std::chrono::milliseconds(200));
        QVERIFY(screen.click("armedChip"));
        QVERIFY(screen.waitFor([&] { return screen.text("armedChipText") == security.armed; }, connectMs));
        WebRtcController* garage = screen.session()->provider().parentCams().at(1);
        // Connected before the station is destroyed, so the first ring is counted as well.
        QSignalSpy rings(garage, &WebRtcController::connectionLostAlarmRing);

        leaving.reset(); // the camera goes away without a word
        const QPointer<QQuickItem> pane = screen.item("cameraPane1");
        // Waits with the long limit, because the viewer first has to notice the loss by itself and
        // only then does the 300 ms period apply.
        QVERIFY(screen.waitFor([&] { return bannerShows(pane); }, connectMs));
        QCOMPARE(childOf(pane, "alertBannerText")->property("text").toString(), banner);
        QVERIFY(!bannerShows(screen.item("cameraPane0")));
        QVERIFY(screen.waitFor([&] { return rings.count() >= 2; }, connectMs)); // it keeps ringing
        QVERIFY(screen.waitFor([&] { return childOf(pane, "alertBannerStrip")->opacity() == 1.0; }));
        QVERIFY(!screen.saveScreenshot("viewer_connection_lost").isEmpty());

        QQuickItem* close = childOf(pane, "alertBannerClose");
        const QPointF centre = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
        QVERIFY(bannerShows(pane));
        QTest::mouseClick(screen.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QVERIFY(screen.waitFor([&] { return !bannerShows(pane) && !garage->connectionLostAlarm(); }));
        QCOMPARE(screen.currentScreenName(), QStringLiteral("viewerScreen")); // the tap did not reach the pane

        QVERIFY(screen.click("eventHistoryButton"));
        QVERIFY(screen.waitFor([&] { return screen.item("eventRow0") != nullptr; }));
        QCOMPARE(screen.item("eventRow0")->property("title").toString(), event);
        QCOMPARE(screen.item("eventRow0")->property("subtitle").toString(), QStringLiteral("Garáž"));
        // Leaves the shared log empty, so that row 0 in the next language row is that row's own
        // event.
        QVERIFY(screen.click("clearEventsButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("noEventsText"); }));
        QTest::mouseClick(screen.window(), Qt::LeftButton, Qt::NoModifier, QPoint(640, 40)); // above the sheet
        QVERIFY(screen.waitFor([&] { return !screen.isShown("eventsSheet"); }));

        QVERIFY(screen.click("armedChip"));
        QVERIFY(screen.waitFor([&] { return mode.state() == ArmState::disarmed; }));
        // One of the two cameras has no station any more; hanging up must still return to role
        // selection within the limit.
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
    }

    void recordingFlows_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("sk") << "sk";
    }
    // The record button on a desktop: quality, then (with two cameras) which cameras, then the
    // target. On the camera phone: the badge counts and names where it records, and a second tap
    // stops it. On this computer: a folder, then the saved folder in the message with its action.
    void recordingFlows()
    {
        QFETCH(QString, language);
        const Texts texts = textsIn(language);
        const RecordingTexts recording = recordingTextsIn(language);
        ScreenTest screen(language);
        QVERIFY(openViewerOn(screen, {m_recordingStation->controller->pin().value_or(QString()), pinOf(0)}));
        QVERIFY(screen.waitFor([&] { return screen.text("statusChipText") == texts.connected; }, connectMs));
        QVERIFY(videoShows(screen, panes(2)));
        QVERIFY(screen.waitFor([&] { return screen.isEnabled("switchCameraChip"); }, connectMs));
        WebRtcController* nursery = screen.session()->provider().parentCams().at(0);
        WebRtcController* garage = screen.session()->provider().parentCams().at(1);
        QCOMPARE(screen.item("recordButton")->property("label").toString(), recording.record);
        QVERIFY(!screen.isShown("recordingBadge"));

        // Quality, then the cameras: both start checked; none checked disables the start.
        QVERIFY(screen.click("recordButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("recordingQualitySheet"); }));
        QCOMPARE(screen.text("recordingQualityTitle"), recording.qualityTitle);
        QCOMPARE(screen.text("recordingQualityDescription"), recording.qualityDescription);
        QVERIFY(!screen.saveScreenshot("viewer_recording_quality_sheet").isEmpty());
        QVERIFY(screen.click("recordingQuality_low"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("recordingCamerasSheet"); }));
        QCOMPARE(screen.text("recordingCamerasTitle"), recording.camerasTitle);
        QVERIFY(screen.item("recordingCamera0")->property("checked").toBool());
        QVERIFY(screen.item("recordingCamera1")->property("checked").toBool());
        QVERIFY(!screen.isShown("selectAtLeastOneCamera"));
        QVERIFY(screen.click("recordingCamera0"));
        QVERIFY(screen.click("recordingCamera1"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("selectAtLeastOneCamera"); }));
        QCOMPARE(screen.text("selectAtLeastOneCamera"), recording.atLeastOne);
        QVERIFY(!screen.isEnabled("startRecordingButton"));
        QVERIFY(!screen.saveScreenshot("viewer_recording_cameras_sheet").isEmpty());
        QVERIFY(screen.click("recordingCamera0"));
        QVERIFY(!screen.isShown("selectAtLeastOneCamera"));
        QVERIFY(screen.isEnabled("startRecordingButton"));
        QVERIFY(screen.click("startRecordingButton"));

        // The target: the camera phone.
        QVERIFY(screen.waitFor([&] { return screen.isShown("recordingSinkSheet"); }));
        QCOMPARE(screen.text("recordingSinkTitle"), recording.sinkTitle);
        QVERIFY(!screen.saveScreenshot("viewer_recording_sink_sheet").isEmpty());
        QVERIFY(screen.click("recordingSink_baby"));
        QVERIFY(screen.waitFor([&] { return nursery->recordingActive(); }, connectMs));
        QVERIFY(m_recordingStation->controller->recordingActive());
        QCOMPARE(m_recordingStation->controller->recordingQuality(), RecordingQuality::low);
        QVERIFY(!garage->recordingActive());
        QVERIFY(screen.waitFor([&] { return screen.isShown("recordingBadge"); }));
        QCOMPARE(screen.text("recordingWhere"), recording.onPhone);
        QCOMPARE(screen.item("recordButton")->property("label").toString(), recording.stop);
        QVERIFY(screen.waitFor([&] { return screen.text("recordingBadgeText") == QStringLiteral("REC 00:02"); }, connectMs));
        QVERIFY(!screen.saveScreenshot("viewer_recording_badge").isEmpty());
        QVERIFY(screen.click("recordButton"));
        QVERIFY(screen.waitFor([&] { return !nursery->recordingActive() && !m_recordingStation->controller->recordingActive(); }, connectMs));
        QVERIFY(screen.waitFor([&] { return !screen.isShown("recordingBadge"); }));
        QCOMPARE(screen.item("recordButton")->property("label").toString(), recording.record);

        // This computer: into the chosen folder, and the saved folder is named when it stops.
        QTemporaryDir folder;
        m_desktopRecorder->calls.clear();
        QVERIFY(screen.click("recordButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("recordingQualitySheet"); }));
        QVERIFY(screen.click("recordingQuality_medium"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("recordingCamerasSheet"); }));
        QVERIFY(screen.click("recordingCamera1")); // the station without a recorder stays out
        QVERIFY(screen.click("startRecordingButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("recordingSinkSheet"); }));
        QVERIFY(screen.click("recordingSink_parentLocal"));
        QObject* dialog = screen.currentScreen()->findChild<QObject*>("recordingsFolderDialog");
        QVERIFY(dialog);
        QVERIFY(screen.waitFor([&] { return dialog->property("visible").toBool(); }));
        QCOMPARE(dialog->property("title").toString(),
                 language == QLatin1String("sk") ? QStringLiteral("Vyber priečinok pre nahrávky") : QStringLiteral("Choose folder for recordings"));
        // It opens in a real folder (the remembered one, else home), never the working folder.
        const QString opensIn = dialog->property("currentFolder").toUrl().toLocalFile();
        QVERIFY2(QFileInfo(opensIn).isDir() && opensIn != QDir::currentPath(), qPrintable(opensIn));
        // The folder dialog's own widgets are the platform's: answer it as a user's choice would.
        QMetaObject::invokeMethod(dialog, "close");
        QObject* model = screen.currentScreen()->findChild<QObject*>("viewerModel");
        QVERIFY(model);
        QMetaObject::invokeMethod(model, "chooseFolder", Q_ARG(QString, QUrl::fromLocalFile(folder.path()).toString()));
        QVERIFY(screen.waitFor([&] { return nursery->recordingActive() && nursery->recordingLocally(); }, connectMs));
        QVERIFY(!garage->recordingActive());
        QVERIFY(screen.waitFor([&] { return screen.text("recordingWhere") == recording.onComputer; }));
        QVERIFY(screen.waitFor([&] { return m_desktopRecorder->frames >= 3; }, connectMs));
        // Its files carry the camera's name, so cameras recorded into one folder stay apart.
        QVERIFY2(QFileInfo(m_desktopRecorder->path).fileName().startsWith(QStringLiteral("nidora_"))
                     && QFileInfo(m_desktopRecorder->path).fileName().endsWith(QStringLiteral("_%1_s0.mp4").arg(QString(texts.camera1).replace(' ', '-'))),
                 qPrintable(m_desktopRecorder->path));
        QVERIFY(screen.click("recordButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("snack"); }, connectMs));
        QCOMPARE(screen.text("snackText"), recording.savedPrefix + folder.path());
        QCOMPARE(screen.item("snackAction")->property("text").toString(), recording.showInFolder);
        QVERIFY(!nursery->recordingActive());
        QVERIFY(!screen.saveScreenshot("viewer_recording_saved").isEmpty());

        // A station that said it cannot record by itself (the desktop kind) is not offered that
        // target: it shows as unavailable, with the reason, and nothing fails.
        QVERIFY(screen.click("cameraPane1"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("focusLayout"); }));
        QVERIFY(screen.click("recordButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("recordingQualitySheet"); }));
        QVERIFY(screen.click("recordingQuality_low"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("recordingCamerasSheet"); }));
        QVERIFY(screen.click("recordingCamera0")); // only the station without a recorder
        QVERIFY(screen.click("startRecordingButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("recordingSinkSheet"); }));
        QVERIFY(!screen.isEnabled("recordingSink_baby"));
        QCOMPARE(screen.item("recordingSink_baby")->property("subtitle").toString(), recording.cannotRecordItself);
        QVERIFY(screen.isEnabled("recordingSink_parentLocal"));
        QVERIFY(!screen.saveScreenshot("viewer_recording_sink_unavailable").isEmpty());
        QVERIFY(screen.click("recordingSinkCancel"));
        QVERIFY(screen.waitFor([&] { return !screen.isShown("recordingSinkSheet"); }));
        QVERIFY(!screen.isShown("recordingErrorLine"));
        QVERIFY(!garage->recordingActive() && !garage->recordingError());

        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
    }

    // Closing panes one by one: each camera hangs up at once and the grid re-arranges; the last
    // one left has no close button.
    void waitingForTheCamerasAnswer_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("denied");
        QTest::newRow("en denied") << "en" << true;
        QTest::newRow("sk denied") << "sk" << true;
        QTest::newRow("en no answer") << "en" << false;
        QTest::newRow("sk no answer") << "sk" << false;
    }
    // A station that asks about new viewers: the pane waits for its OK without a picture, then
    // says that it declined or did not answer in time, and stays so (no new attempt by itself).
    void waitingForTheCamerasAnswer()
    {
        QFETCH(QString, language);
        QFETCH(bool, denied);
        const PairingTexts texts = pairingTextsIn(language);
        OwnPairingStore pairingStore;
        auto station = pairingStation(m_relay->endpoint(), true, false, [](WebRtcController::Dependencies& dependencies) {
            dependencies.pairing.admission.answerLimit = std::chrono::milliseconds(1500);
        });
        ScreenTest screen(language);
        QVERIFY(openViewerOn(screen, {station->controller->pin().value_or(QString())}));
        QVERIFY(screen.waitFor([&] { return paneText(screen, "videoPlaceholder") == texts.waiting; }, connectMs));
        QVERIFY(!screen.saveScreenshot("viewer_waiting_for_camera").isEmpty());

        if (denied) {
            QVERIFY(screen.waitFor([&] { return !station->controller->pendingViewers().isEmpty(); }, connectMs));
            station->controller->denyViewer(station->controller->pendingViewers().at(0).toMap().value("id").toString());
        }
        const QString answer = denied ? texts.declined : texts.expired;
        QVERIFY(screen.waitFor([&] { return paneText(screen, "videoPlaceholder") == answer; }, connectMs));
        QVERIFY(!screen.saveScreenshot(denied ? "viewer_camera_declined" : "viewer_camera_no_answer").isEmpty());
        WebRtcController* viewer = screen.session()->provider().parentCams().at(0);
        QVERIFY(screen.waitFor([&] { return !viewer->signaling().isConnected(); }, connectMs));
        QCOMPARE(framesOf(*viewer), quint64(0));
        QVERIFY(station->controller->pendingViewers().isEmpty());
        QCOMPARE(paneText(screen, "videoPlaceholder"), answer);
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
    }

    void pairingCodeThenIdentityCheckFailed_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("sk") << "sk";
    }
    // First pairing: the pane shows the picture and the same pairing code as the station. Later a
    // station in that room that cannot prove the pair: "Camera identity check failed" and no picture.
    void pairingCodeThenIdentityCheckFailed()
    {
        QFETCH(QString, language);
        const PairingTexts texts = pairingTextsIn(language);
        OwnPairingStore pairingStore([](WebRtcController::Dependencies& dependencies) {
            dependencies.pairing.proofLimit = std::chrono::milliseconds(2000);
        });
        auto station = pairingStation(m_relay->endpoint(), true, false);
        const QString pin = station->controller->pin().value_or(QString());
        ScreenTest screen(language);
        QVERIFY(openViewerOn(screen, {pin}));
        QVERIFY(screen.waitFor([&] { return !station->controller->pendingViewers().isEmpty(); }, connectMs));
        station->controller->allowViewer(station->controller->pendingViewers().at(0).toMap().value("id").toString());
        QVERIFY(videoShows(screen, panes(1)));
        QVERIFY(screen.waitFor([&] { return !station->controller->pairingCode().isEmpty(); }, connectMs));
        QVERIFY(screen.waitFor([&] { return paneText(screen, "pairingCodeText") == texts.codePrefix + station->controller->pairingCode(); },
                               connectMs));
        QCOMPARE(paneText(screen, "notVerifiedTag"), QStringLiteral("<notVerifiedTag not shown>"));
        QVERIFY(!screen.saveScreenshot("viewer_pairing_code").isEmpty());

        // The station goes; one of the plain protocol takes its room and cannot prove the pair.
        station.reset();
        auto impostor = pairingStation(m_relay->endpoint(), false, true, {}, pin);
        QVERIFY(screen.waitFor([&] { return paneText(screen, "videoPlaceholder") == texts.failed; }, connectMs));
        QVERIFY(!screen.item("cameraPane0")->findChild<QQuickItem*>("videoView")->isVisible());
        QCOMPARE(paneText(screen, "pairingCodeText"), QStringLiteral("<pairingCodeText not shown>"));
        WebRtcController* viewer = screen.session()->provider().parentCams().at(0);
        QVERIFY(screen.waitFor([&] { return !viewer->signaling().isConnected(); }, connectMs));
        QVERIFY(!screen.saveScreenshot("viewer_identity_check_failed").isEmpty());
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
    }

    void plainStationIsNotVerified_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("sk") << "sk";
    }
    // A station of the plain protocol: its picture shows, marked "Not verified", with no code.
    void plainStationIsNotVerified()
    {
        QFETCH(QString, language);
        const PairingTexts texts = pairingTextsIn(language);
        OwnPairingStore pairingStore;
        auto station = pairingStation(m_relay->endpoint(), false, true);
        ScreenTest screen(language);
        QVERIFY(openViewerOn(screen, {station->controller->pin().value_or(QString())}));
        QVERIFY(videoShows(screen, panes(1)));
        QVERIFY(screen.waitFor([&] { return paneText(screen, "notVerifiedTag") == texts.notVerified; }, connectMs));
        QCOMPARE(paneText(screen, "pairingCodeText"), QStringLiteral("<pairingCodeText not shown>"));
        QVERIFY(!screen.saveScreenshot("viewer_not_verified").isEmpty());
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
    }

    // Closing panes one by one: each camera hangs up at once and the grid re-arranges; the last
    // one left has no close button.
    void closingPanes()
    {
        ScreenTest screen(QStringLiteral("en"));
        QVERIFY(openViewer(screen, 3));
        QVERIFY(videoShows(screen, panes(3)));
        // Two rounds, from three cameras to two and then to one. Pane 0 is closed each time,
        // because after every round the remaining cameras move up and the next one becomes
        // cameraPane0.
        for (int remaining = 2; remaining >= 1; --remaining) {
            // Taken before the click, while the camera is still listed, so the test can watch this
            // controller being destroyed.
            QPointer<WebRtcController> closed = screen.session()->provider().parentCams().at(0);
            auto* pane = screen.item("cameraPane0");
            // Every pane has a close button of this name, so it is looked up inside the pane and
            // clicked by its position in the window.
            auto* close = pane->findChild<QQuickItem*>("closePaneButton");
            QVERIFY(close && close->isVisible());
            const QPointF centre = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
            QTest::mouseClick(screen.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
            // The camera leaves the session first and its controller may be deleted a little
            // later, so the two are awaited one after the other.
            QVERIFY(screen.waitFor([&] { return screen.session()->cameraCount() == remaining; }, connectMs));
            QVERIFY(screen.waitFor([&] { return closed.isNull(); }));
        }
        // Matches the one-camera case of layouts, this time reached by closing panes instead of
        // opening with one.
        QVERIFY(!screen.isShown("closePaneButton"));
        QVERIFY(videoShows(screen, panes(1)));
        // The camera left over was paired third and without a name. It now reads "Camera 1" and
        // not "Camera 3", so the default name follows the current position and not the order of
        // pairing.
        QCOMPARE(screen.item("cameraPane0")->findChild<QQuickItem*>("nameTagText")->property("text").toString(),
                 QStringLiteral("Camera 1"));
        QVERIFY(!screen.saveScreenshot("viewer_after_closing_panes").isEmpty());
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
    }
};

QTEST_MAIN(TestViewerScreen)
#include "test_viewer_screen.moc"
