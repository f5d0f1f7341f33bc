/*
 * Runs the app's startup routine over real services and a recording system UI, and checks what is
 * ready by the time the root callback runs. In mobile mode the system UI must be set up first, in
 * a fixed order; in desktop mode it must not be touched. Both tests start from a store with saved
 * entries, to show that startup makes the stored state available.
 */
#include "main/app_startup.h"

#include "manual_clock.h"
#include "platform/app_platform.h"
#include "platform/system_ui.h"
#include "services/push/push_notification_service.h"
#include "services/security/event_log_service.h"
#include "services/security/security_mode_service.h"
#include "services/settings/last_room_service.h"
#include "services/settings/settings_service.h"
#include "temp_preferences.h"

#include <QCoroTask>
#include <QTest>

#include "recording_system_ui.h"
#include "run_task.h"

using namespace nidora;

namespace {

// Services over one throw-away store that already holds a last room and one event.
struct Fixture
{
    // The services are already built when this body runs, so they can only know these entries by
    // reading the store later, not in their constructors.
    Fixture()
    {
        prefs.store()->setString(QStringLiteral("last_room_pin"), QStringLiteral("424242"));
        prefs.store()->setString(QStringLiteral("event_log_v1"),
                                 QStringLiteral(R"([{"at":"2026-03-14T09:00:00.000","kind":"armed","roomPin":null,"label":null}])"));
    }
    AppServices services() { return AppServices{settings, eventLog, securityMode, lastRoom, push}; }

    // The order of the members matters: the initialisers below use the store and the clock, and
    // the security mode keeps company with the event log it is given a pointer to. Destruction
    // runs the other way round.
    TempPreferences prefs;
    ManualClock clock;
    SettingsService settings{prefs.source()};
    EventLogService eventLog{prefs.source(), clock.clock()};
    SecurityModeService securityMode{prefs.source(), &eventLog};
    LastRoomService lastRoom{prefs.source(), clock.clock()};
    PushNotificationService push;
};

} // namespace

class TestAppStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Undoes the mobile mode of the first test, even if it failed halfway; the desktop test relies
    // on the variable being unset.
    void cleanup() { qunsetenv(AppPlatform::testRunnerVariable); }

    void mobileModeSetsTheSystemUiBeforeTheRoot()
    {
        qputenv(AppPlatform::testRunnerVariable, "true");
        Fixture fixture;
        RecordingSystemUi ui;
        QStringList seenByRoot;
        // The callback copies the recorded calls at the moment it runs. Anything startup did to
        // the system UI after the root would be missing from the copy, so the comparison below
        // proves the order.
        runTask(appMain(fixture.services(), ui, [&] {
            seenByRoot = ui.calls;
            seenByRoot << fixture.lastRoom.pin().value_or(QString()) << QString::number(fixture.eventLog.events().size());
        }));
        // Three system UI calls in order, then the stored pin and the number of stored events,
        // which is 1.
        QCOMPARE(seenByRoot, (QStringList{QStringLiteral("orientations"), QStringLiteral("edgeToEdge"),
                                          QStringLiteral("barStyle"), QStringLiteral("424242"), QStringLiteral("1")}));
        QCOMPARE(ui.orientations, (QList<ScreenOrientation>{ScreenOrientation::portraitUp, ScreenOrientation::landscapeLeft,
                                                            ScreenOrientation::landscapeRight}));
        const SystemBarStyle& style = ui.barStyle;
        QVERIFY(style.transparentStatusBar && style.transparentNavigationBar);
        QVERIFY(style.darkStatusBarIcons && style.darkNavigationBarIcons && style.lightStatusBarBrightness);
        QVERIFY(!style.enforceStatusBarContrast && !style.enforceNavigationBarContrast);
    }

    void desktopViewerLeavesTheSystemUiAlone()
    {
        Fixture fixture;
        RecordingSystemUi ui;
        bool rootRan = false;
        runTask(appMain(fixture.services(), ui, [&] { rootRan = true; }));
        QVERIFY(rootRan);
        // An empty list means that not a single recorded system UI call was made, while the stored
        // room was still available.
        QVERIFY(ui.calls.isEmpty());
        QCOMPARE(fixture.lastRoom.pin(), std::optional<QString>(QStringLiteral("424242")));
    }
};

QTEST_GUILESS_MAIN(TestAppStartup)
#include "test_app_startup.moc"
