/*
 * Checks that a wake lock follows the setting for keeping the screen on. The setting is read when
 * a session starts, and a fake lock records the calls made to it. Stopping releases the lock
 * whatever the setting says.
 */
#include "services/keep_alive/keep_alive_service.h"

#include "fake_wake_lock.h"
#include "services/settings/settings_service.h"
#include "temp_preferences.h"

#include <QCoroTask>
#include <QTest>

#include "run_task.h"

using namespace nidora;

class TestKeepAliveService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTheSettingAtStart()
    {
        TempPreferences prefs;
        SettingsService settings(prefs.source());
        FakeWakeLock lock;
        KeepAliveService keepAlive(lock, settings);

        runTask(keepAlive.start()); // default: keep the screen on
        QVERIFY(lock.held);
        runTask(keepAlive.stop());
        QVERIFY(!lock.held);

        // With the setting off, this start makes no call to the lock. The list therefore holds one
        // "enable" from the first session and a "disable" from each of the two stops.
        runTask(settings.setKeepScreenOn(false));
        runTask(keepAlive.start());
        runTask(keepAlive.stop()); // released even though the setting is off
        QCOMPARE(lock.calls, (QStringList{QStringLiteral("enable"), QStringLiteral("disable"), QStringLiteral("disable")}));
    }

    void aChangeDuringASessionWaitsForTheNextStart()
    {
        TempPreferences prefs;
        SettingsService settings(prefs.source());
        runTask(settings.setKeepScreenOn(false));
        FakeWakeLock lock;
        KeepAliveService keepAlive(lock, settings);
        runTask(keepAlive.start());
        // The running session keeps the choice made at its start; the new value takes effect only
        // after the stop and start below.
        runTask(settings.setKeepScreenOn(true));
        QVERIFY(!lock.held);
        runTask(keepAlive.stop());
        runTask(keepAlive.start());
        QVERIFY(lock.held);
    }
};

QTEST_GUILESS_MAIN(TestKeepAliveService)
#include "test_keep_alive_service.moc"
