// The viewer screen over real stations through the real relay: one, two and four live cameras
// in grid, focus and fullscreen; the remote controls, push-to-talk and the screen-mode sheet;
// closing panes and hanging up leave no controller behind.

#include "screen_test.h"
#include "video_pixels.h"

#include "live_device.h"
#include "relay_process.h"
#include "run_task.h"
#include "services/webrtc/webrtc_controller.h"

using namespace nidora;

namespace {

constexpr int connectMs = 30000;

struct Texts
{
    QString title, connected, camera1, sheetTitle, backTooltip, tapToTalk;
};

Texts textsIn(const QString& language)
{
    if (language == QLatin1String("sk"))
        return {"Prehliadač", "Pripojené · LAN", "Kamera 1", "Obrazovka kamery", "Späť na všetky kamery", "Ťukni a hovor"};
    return {"Viewer", "Connected · LAN", "Camera 1", "Camera screen", "Back to all cameras", "Tap to talk"};
}

} // namespace

class TestViewerScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<RelayProcess> m_relay;
    std::vector<std::unique_ptr<LiveDevice>> m_stations;

    QString pinOf(int station) const { return m_stations.at(station)->controller->pin().value_or(QString()); }

    // Pairs the first `count` stations (the second named "Garáž") and opens the viewer in their place.
    bool openViewer(ScreenTest& screen, int count)
    {
        if (!screen.load())
            return false;
        SessionProvider& provider = screen.session()->provider();
        runTask(provider.selectRole(DeviceRole::parent));
        for (int i = 0; i < count; ++i)
            runTask(provider.addParentCam(pinOf(i), i == 1 ? std::optional<QString>(QStringLiteral("Garáž")) : std::nullopt));
        // As pairing does it: the viewer takes the pairing page's place above role selection.
        QMetaObject::invokeMethod(screen.root(), "openPairing", Q_ARG(QVariant, false));
        if (!screen.waitForScreen("pairingScreen"))
            return false;
        QMetaObject::invokeMethod(screen.root(), "replaceWithViewer");
        return screen.waitForScreen("viewerScreen") && screen.stackDepth() == 2;
    }

    // Every pane shows moving video, not black.
    static bool videoShows(ScreenTest& screen, const QStringList& items)
    {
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
        m_relay = std::make_unique<RelayProcess>(QStringList{QStringLiteral("--guess-exempt-loopback")});
        LaunchOptions& launch = LaunchOptions::current();
        launch.media = loopbackMediaOptions();
        launch.media.captureSource = media::MediaEngineOptions::CaptureSource::TestPattern;
        launch.relayEndpoint = m_relay->endpoint();
        for (int i = 0; i < 4; ++i) {
            m_stations.push_back(std::make_unique<LiveDevice>(DeviceRole::baby, m_relay->endpoint()));
            runTask(m_stations.back()->controller->initRenderers());
            runTask(m_stations.back()->controller->startSession());
        }
    }
    void cleanupTestCase()
    {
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
        QVERIFY(!screen.saveScreenshot("viewer_fullscreen_" + suffix).isEmpty());
        QVERIFY(screen.click("exitFullscreenButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("focusLayout"); }));
        QVERIFY(screen.click("gridButton"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("cameraGrid"); }));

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
    // sheet, push-to-talk; the torch of a station without one stays off.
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

        QVERIFY(screen.click("torchChip"));
        QVERIFY(screen.waitFor([&] { return !screen.item("torchChip")->property("active").toBool()
                                            && screen.text("torchHint").isEmpty(); }, connectMs));

        QVERIFY(screen.click("screenModeChip"));
        QVERIFY(screen.waitFor([&] { return screen.isShown("screenModeSheet"); }));
        QCOMPARE(screen.text("sheetTitle"), texts.sheetTitle);
        QVERIFY(!screen.saveScreenshot("viewer_screen_mode_sheet").isEmpty());
        QVERIFY(screen.click("screenMode_black"));
        QVERIFY(screen.waitFor([&] { return station->displayMode() == BabyDisplayMode::black; }, connectMs));
        QVERIFY(screen.waitFor([&] { return screen.item("screenModeChip")->property("active").toBool(); }, connectMs));
        QVERIFY(!screen.isShown("screenModeSheet"));

        // A desktop taps to talk: on, then off.
        WebRtcController* camera = screen.session()->provider().parentCams().at(1);
        QVERIFY(screen.click("pttButton"));
        QVERIFY(screen.waitFor([&] { return camera->talking(); }, connectMs));
        QVERIFY(screen.waitFor([&] { return screen.item("pttButton")->property("talking").toBool(); }));
        QVERIFY(!screen.saveScreenshot("viewer_talking").isEmpty());
        QVERIFY(screen.click("pttButton"));
        QVERIFY(screen.waitFor([&] { return !camera->talking(); }, connectMs));

        runTask(station->setDisplayMode(BabyDisplayMode::normal));
        if (station->frontCamera())
            runTask(station->switchCamera());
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
        for (int remaining = 2; remaining >= 1; --remaining) {
            QPointer<WebRtcController> closed = screen.session()->provider().parentCams().at(0);
            auto* pane = screen.item("cameraPane0");
            auto* close = pane->findChild<QQuickItem*>("closePaneButton");
            QVERIFY(close && close->isVisible());
            const QPointF centre = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
            QTest::mouseClick(screen.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
            QVERIFY(screen.waitFor([&] { return screen.session()->cameraCount() == remaining; }, connectMs));
            QVERIFY(screen.waitFor([&] { return closed.isNull(); }));
        }
        QVERIFY(!screen.isShown("closePaneButton"));
        QVERIFY(videoShows(screen, panes(1)));
        QCOMPARE(screen.item("cameraPane0")->findChild<QQuickItem*>("nameTagText")->property("text").toString(),
                 QStringLiteral("Camera 1"));
        QVERIFY(!screen.saveScreenshot("viewer_after_closing_panes").isEmpty());
        QVERIFY(screen.click("hangUpButton"));
        QVERIFY(screen.waitForScreen("roleSelectionScreen", connectMs));
    }
};

QTEST_MAIN(TestViewerScreen)
#include "test_viewer_screen.moc"
