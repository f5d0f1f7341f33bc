// The camera station screen's model: layout choice, detection line, PIN card, fullscreen's system
// UI steps, and a real station session through the real relay (screen mode, viewer count, hang-up).

#include "fake_wake_lock.h"
#include "live_device.h"
#include "recording_system_ui.h"
#include "relay_process.h"
#include "run_task.h"

#include "l10n/app_localizations.h"
#include "platform/runtime_permissions.h"
#include "providers/session_provider.h"
#include "screens/station_screen_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace nidora;
using Layout = StationScreenModel::Layout;

namespace {

// Upper limit in milliseconds for steps that need the relay and a live connection between two
// devices. The macros go on as soon as the condition holds, so a generous value costs time only
// when a test fails.
constexpr int connectMs = 30000;
// The sizes differ in their shorter side, 400 for the phone and 800 for the tablet, and in which
// side is longer. The expected layouts depend on both.
const QSizeF phonePortrait{400, 800};
const QSizeF phoneLandscape{800, 400};
const QSizeF tabletPortrait{800, 1200};
const QSizeF tabletLandscape{1200, 800};

// Grants whatever is asked for without suspending, so a session can start with no system dialog.
class GrantingPermissions : public RuntimePermissions
{
public:
    QCoro::Task<QMap<Permission, Status>> request(QList<Permission> permissions) override
    {
        QMap<Permission, Status> answers;
        for (const Permission permission : permissions)
            answers.insert(permission, Status::granted);
        // Makes the function a coroutine although it awaits nothing, as the overridden signature
        // returns a task.
        co_return answers;
    }
};

} // namespace

class TestStationScreenModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layoutChoice_data()
    {
        QTest::addColumn<bool>("tablet");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<bool>("fullscreen");
        QTest::addColumn<int>("layout");
        // The layout is stored as an int, so the enum needs no registration with Qt's type system
        // to serve as a data column.
        QTest::newRow("phone upright") << false << false << false << int(Layout::portrait);
        // Turning sideways is enough for a phone, while the tablet rows below become immersive
        // only with fullscreen on.
        QTest::newRow("phone sideways is immersive") << false << true << false << int(Layout::immersive);
        QTest::newRow("phone, fullscreen") << false << false << true << int(Layout::immersive);
        QTest::newRow("tablet upright") << true << false << false << int(Layout::portrait);
        QTest::newRow("tablet landscape") << true << true << false << int(Layout::tabletLandscape);
        QTest::newRow("tablet, fullscreen") << true << true << true << int(Layout::immersive);
    }
    void layoutChoice()
    {
        QFETCH(bool, tablet);
        QFETCH(bool, landscape);
        QFETCH(bool, fullscreen);
        QFETCH(int, layout);
        QCOMPARE(int(StationScreenModel::chooseLayout(tablet, landscape, fullscreen)), layout);
    }

    void detectionLine_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("text");
        // Keeps a reason although nothing is active: the active flag decides first, and the old
        // reason must not show.
        QTest::newRow("quiet") << "en" << false << "motion" << "Monitoring sound & motion…";
        QTest::newRow("quiet, Slovak") << "sk" << false << "" << "Sledujem zvuk a pohyb…";
        QTest::newRow("motion") << "en" << true << "motion" << "Motion detected";
        QTest::newRow("sound, Slovak") << "sk" << true << "sound" << "Detegovaný hlasný zvuk";
        // A reason other than motion or sound gets the combined text, the same as no reason at all
        // in the next row.
        QTest::newRow("other reason") << "en" << true << "cry" << "Motion / loud sound detected";
        QTest::newRow("no reason, Slovak") << "sk" << true << "" << "Detegovaný pohyb / hlasný zvuk";
    }
    void detectionLine()
    {
        QFETCH(QString, language);
        QFETCH(bool, active);
        QFETCH(QString, reason);
        QFETCH(QString, text);
        // The table writes a missing reason as an empty string, which is turned into nullopt here
        // because the model takes an optional.
        const std::optional<QString> why = reason.isEmpty() ? std::nullopt : std::optional<QString>(reason);
        QCOMPARE(StationScreenModel::detectionTextFor(active, why, textsFor(language)), text);
    }

    void beforeThePinIsKnownThePlaceholderShowsAndIsCopied()
    {
        // No session is set, so everything below comes from the model's own defaults.
        StationScreenModel screen;
        screen.setLanguage(QStringLiteral("sk"));
        QCOMPARE(screen.pinText(), QStringLiteral("------"));
        QCOMPARE(screen.viewersText(), QStringLiteral("Prehliadače: 0"));
        QCOMPARE(screen.overlay(), QStringLiteral("none"));
        // Returns the confirmation to show to the user; the clipboard gets the text on display,
        // here the six dashes.
        QCOMPARE(screen.copyPin(), QStringLiteral("PIN skopírovaný"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("------"));
    }

    void fullscreenSystemUi_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("layoutAfterExit");
        // A phone is held upright for a moment before rotation is free again.
        QTest::newRow("phone") << phonePortrait
                               << QStringList{"orientations", "immersiveSticky", "edgeToEdge", "barStyle", "orientations",
                                              "orientations"}
                               << "portrait";
        QTest::newRow("tablet") << tabletLandscape
                                << QStringList{"orientations", "immersiveSticky", "edgeToEdge", "barStyle", "orientations"}
                                << "tabletLandscape";
    }
    // Runs one enter and exit. Entering records "orientations" and "immersiveSticky"; leaving
    // records "edgeToEdge", "barStyle" and "orientations". The phone adds one more "orientations"
    // when its pause is over, so it has six calls and the tablet five.
    void fullscreenSystemUi()
    {
        QFETCH(QSizeF, window);
        QFETCH(QStringList, calls);
        QFETCH(QString, layoutAfterExit);
        RecordingSystemUi ui;
        StationScreenModel screen;
        screen.setSystemUi(&ui);
        // Shortens the time a phone is held upright; 20 ms is still long enough to need the event
        // loop.
        screen.setPortraitSettle(std::chrono::milliseconds(20));
        screen.setWindowSize(window);
        screen.enterFullscreen();
        QCOMPARE(screen.layout(), QStringLiteral("immersive"));
        QCOMPARE(ui.orientations, (QList{ScreenOrientation::landscapeLeft, ScreenOrientation::landscapeRight}));
        screen.exitFullscreen();
        QCOMPARE(screen.layout(), layoutAfterExit);
        // The layout has changed at once, but the phone's last call comes from a timer. Waiting
        // for the full list also makes sure that the orientations read next are the final ones.
        QTRY_COMPARE(ui.calls, calls);
        QCOMPARE(ui.orientations, (QList{ScreenOrientation::portraitUp, ScreenOrientation::landscapeLeft,
                                         ScreenOrientation::landscapeRight}));
        // Leaving fullscreen puts the bars back to the default style.
        QCOMPARE(ui.barStyle, SystemBarStyle{});
    }

    void fullscreenAgainWithinThePhonesPauseKeepsTheLandscapeLock()
    {
        RecordingSystemUi ui;
        StationScreenModel screen;
        screen.setSystemUi(&ui);
        screen.setPortraitSettle(std::chrono::milliseconds(200));
        screen.setWindowSize(phonePortrait);
        screen.enterFullscreen();
        screen.exitFullscreen();
        // The pause has started but cannot have ended, since the event loop has not run since
        // exitFullscreen.
        QCOMPARE(ui.orientations, QList{ScreenOrientation::portraitUp});
        screen.enterFullscreen();
        // Twice the pause of 200 ms. A release left over from the earlier exit would have fired by
        // now and replaced the two landscape orientations with the free set.
        QTest::qWait(400);
        QCOMPARE(ui.orientations, (QList{ScreenOrientation::landscapeLeft, ScreenOrientation::landscapeRight}));
        QCOMPARE(screen.layout(), QStringLiteral("immersive"));
    }

    void aPhoneTurnedSidewaysIsImmersiveWithoutFullscreen()
    {
        StationScreenModel screen;
        screen.setWindowSize(phoneLandscape);
        QCOMPARE(screen.layout(), QStringLiteral("immersive"));
        QVERIFY(!screen.fullscreen());
        // Upright again and with fullscreen still off, so the layout follows the window size
        // alone.
        screen.setWindowSize(tabletPortrait);
        QCOMPARE(screen.layout(), QStringLiteral("portrait"));
    }

    void aLiveStationShowsItsRoomFollowsItsScreenModeAndHangsUp()
    {
        RelayProcess relay;
        // Declared before the provider, because the factory below refers to it and so do the
        // settings handed over; locals are destroyed in reverse order, so both stay valid for as
        // long as the provider does.
        LiveDevice device(DeviceRole::baby, relay.endpoint());
        FakeWakeLock wakeLock;
        GrantingPermissions permissions;
        SessionProvider::Dependencies dependencies;
        // Gives the controller this test's relay and device parts. The lambda captures by
        // reference and may be called later, whenever the provider starts a session.
        dependencies.createController = [&](DeviceRole role, std::optional<QString> name) {
            return new WebRtcController(role, std::move(name), device.dependenciesFor(relay.endpoint()));
        };
        dependencies.permissions = &permissions;
        dependencies.wakeLock = &wakeLock;
        dependencies.settings = &device.settings;
        dependencies.isDesktopViewer = [] { return false; };
        dependencies.registerForRoom = [](const QString&) {};
        SessionProvider provider(dependencies);
        // Choosing the role comes before the screen is attached, so the screen finds a valid
        // camera as soon as it gets the session.
        runTask(provider.selectRole(DeviceRole::baby));

        StationScreenModel screen;
        screen.setLanguage(QStringLiteral("en"));
        screen.setSession(&provider);
        QVERIFY(screen.camera()->valid());
        runTask(provider.startAsBaby());
        // Copied, because the controller that holds the PIN is gone after the hang-up. It can be
        // read here because startAsBaby has completed.
        const QString pin = *provider.babyController()->pin();
        QCOMPARE(screen.pinText(), pin);
        QVERIFY(screen.camera()->hasVideo()); // the preview has its stream
        QCOMPARE(screen.viewersText(), QStringLiteral("Viewers: 0"));

        // A viewer joins: the count follows, and its screen-mode request reaches this screen.
        LiveDevice viewer(DeviceRole::parent, relay.endpoint());
        runTask(viewer.controller->startSession(pin));
        QTRY_COMPARE_WITH_TIMEOUT(screen.viewersText(), QStringLiteral("Viewers: 1"), connectMs);
        runTask(viewer.controller->setDisplayMode(BabyDisplayMode::nightLight));
        QTRY_COMPARE_WITH_TIMEOUT(screen.overlay(), QStringLiteral("nightLight"), connectMs);
        // Changing the mode on the station works in the other direction too: its own overlay goes
        // first, then the viewer's controller learns that the mode is normal again.
        screen.showCamera();
        QTRY_COMPARE(screen.overlay(), QStringLiteral("none"));
        QTRY_COMPARE_WITH_TIMEOUT(viewer.controller->displayMode(), BabyDisplayMode::normal, connectMs);
        screen.selectDisplayMode(QStringLiteral("black"));
        QTRY_COMPARE(screen.overlay(), QStringLiteral("black"));

        // Hang-up ends the session: no controller (nor its relay poll) is left.
        QPointer<WebRtcController> controller = provider.babyController();
        // Attached before hangUp, since a spy records only what is emitted after its creation.
        QSignalSpy finished(&screen, &StationScreenModel::finished);
        screen.hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, connectMs);
        QVERIFY(!provider.babyController());
        QVERIFY(!wakeLock.held);
        // The provider has let go of the controller already, but the object may be deleted a
        // little later. The QPointer turns null when that happens, which is why this line waits.
        QTRY_VERIFY(controller.isNull());
        QVERIFY(!screen.camera()->valid());
        QCOMPARE(screen.pinText(), QStringLiteral("------"));
        // The viewer was not stopped: it notices that the station has left and goes back to
        // waiting for one.
        QTRY_COMPARE_WITH_TIMEOUT(viewer.controller->status(), MonitorStatus::waitingPeer, connectMs);
    }
};

// Written out because the model uses the clipboard, which needs a QGuiApplication; the guiless
// macro of the other tests creates only a QCoreApplication. The result of qExec becomes the exit
// code, so a failed test makes the process fail.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    TestStationScreenModel test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_station_screen_model.moc"
