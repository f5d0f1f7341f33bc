#include "services/keep_alive/keep_alive_service.h"

#include "fake_wake_lock.h"
#include "services/settings/settings_service.h"
#include "temp_preferences.h"

#include <QCoroTask>
#include <QTest>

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

        QCoro::waitFor(keepAlive.start()); // default: keep the screen on
        QVERIFY(lock.held);
        QCoro::waitFor(keepAlive.stop());
        QVERIFY(!lock.held);

        QCoro::waitFor(settings.setKeepScreenOn(false));
        QCoro::waitFor(keepAlive.start());
        QCoro::waitFor(keepAlive.stop()); // released even though the setting is off
        QCOMPARE(lock.calls, (QStringList{QStringLiteral("enable"), QStringLiteral("disable"), QStringLiteral("disable")}));
    }

    void aChangeDuringASessionWaitsForTheNextStart()
    {
        TempPreferences prefs;
        SettingsService settings(prefs.source());
        QCoro::waitFor(settings.setKeepScreenOn(false));
        FakeWakeLock lock;
        KeepAliveService keepAlive(lock, settings);
        QCoro::waitFor(keepAlive.start());
        QCoro::waitFor(settings.setKeepScreenOn(true));
        QVERIFY(!lock.held);
        QCoro::waitFor(keepAlive.stop());
        QCoro::waitFor(keepAlive.start());
        QVERIFY(lock.held);
    }
};

QTEST_GUILESS_MAIN(TestKeepAliveService)
#include "test_keep_alive_service.moc"
