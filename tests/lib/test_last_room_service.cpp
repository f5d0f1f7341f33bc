/*
 * Checks how the last used room is remembered: its PIN, its label and the time it was saved, each
 * under its own preference key. save trims and checks its input, init loads what an earlier run
 * stored, and clear removes it. The three values have to change together, both in the service and
 * in the store, so the tests refuse single keys and compare both sides afterwards. Listeners get
 * one changed signal for each successful save or clear.
 */
#include "services/settings/last_room_service.h"

#include "l10n/app_localizations.h"
#include "manual_clock.h"
#include "refusing_preferences.h"
#include "temp_preferences.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include "run_task.h"

using namespace nidora;

class TestLastRoomService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saveTrimsAndSurvivesARestart()
    {
        TempPreferences prefs;
        ManualClock clock;
        {
            LastRoomService lastRoom(prefs.source(), clock.clock());
            runTask(lastRoom.init());
            // Attached after init, which sends a changed signal of its own when it finds something
            // stored.
            QSignalSpy changed(&lastRoom, &LastRoomService::changed);
            runTask(lastRoom.save(QStringLiteral("  Nursery "), QStringLiteral(" 123456 ")));
            QCOMPARE(changed.count(), 1);
        }
        prefs.reopen();
        LastRoomService restarted(prefs.source(), clock.clock());
        runTask(restarted.init());
        QCOMPARE(restarted.pin(), std::optional<QString>(QStringLiteral("123456")));
        QCOMPARE(restarted.label(), std::optional<QString>(QStringLiteral("Nursery")));
        // The clock stands still throughout, so the time must match to the millisecond; it is
        // stored as an integer counted from the epoch.
        QCOMPARE(restarted.savedAt(), std::optional<QDateTime>(clock.now()));
        QCOMPARE(prefs.store()->getInt(QStringLiteral("last_room_at_ms")),
                 std::optional<qint64>(clock.now().toMSecsSinceEpoch()));
    }

    void aPinOfAnotherLengthChangesNothing()
    {
        TempPreferences prefs;
        LastRoomService lastRoom(prefs.source());
        runTask(lastRoom.save(QStringLiteral("Old"), QStringLiteral("654321")));
        QSignalSpy changed(&lastRoom, &LastRoomService::changed);
        // Five digits, seven digits and six blanks. The last has the right length until it is
        // trimmed, so it shows that the length is checked after trimming.
        for (const char* pin : {"12345", "1234567", "      "})
            runTask(lastRoom.save(QStringLiteral("New"), QString::fromLatin1(pin)));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(lastRoom.pin(), std::optional<QString>(QStringLiteral("654321")));
        // The label "New" was valid in itself but must not be stored without a valid PIN.
        QCOMPARE(prefs.store()->getString(QStringLiteral("last_room_label")), std::optional<QString>(QStringLiteral("Old")));
    }

    void aBlankNameRemovesTheStoredLabel()
    {
        TempPreferences prefs;
        LastRoomService lastRoom(prefs.source());
        runTask(lastRoom.save(QStringLiteral("Nursery"), QStringLiteral("123456")));
        // The name trims to nothing, so the save succeeds and the earlier "Nursery" is removed,
        // not kept and not replaced by an empty string.
        runTask(lastRoom.save(QStringLiteral("   "), QStringLiteral("123456")));
        QVERIFY(!lastRoom.label());
        QVERIFY(!prefs.store()->getString(QStringLiteral("last_room_label")));
        // Without a label the title is a numbered default in the language passed in, so it is
        // worked out on request and not stored.
        QCOMPARE(lastRoom.displayTitle(lookupAppLocalizations(QLocale(QStringLiteral("en")))), QStringLiteral("Camera 1"));
        QCOMPARE(lastRoom.displayTitle(lookupAppLocalizations(QLocale(QStringLiteral("sk")))), QStringLiteral("Kamera 1"));
    }

    void clearRemovesAllThreeKeys()
    {
        TempPreferences prefs;
        LastRoomService lastRoom(prefs.source());
        runTask(lastRoom.save(QStringLiteral("Nursery"), QStringLiteral("123456")));
        QSignalSpy changed(&lastRoom, &LastRoomService::changed);
        runTask(lastRoom.clear());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!lastRoom.pin() && !lastRoom.label() && !lastRoom.savedAt());
        // The time is checked separately below because it is stored as an integer, not as text.
        for (const char* key : {"last_room_pin", "last_room_label"})
            QVERIFY(!prefs.store()->getString(QString::fromLatin1(key)));
        QVERIFY(!prefs.store()->getInt(QStringLiteral("last_room_at_ms")));
    }

    // Each row names the key whose write is refused and says whether a clear or a save is tried.
    // Refusing the label or the time leaves the PIN writable, which would reveal a save that
    // writes its keys one after another.
    void aFailedWriteChangesNothing_data()
    {
        QTest::addColumn<QString>("refusedKey");
        QTest::addColumn<bool>("clearing");
        QTest::newRow("save, label refused") << QStringLiteral("last_room_label") << false;
        QTest::newRow("save, time refused") << QStringLiteral("last_room_at_ms") << false;
        QTest::newRow("clear, label refused") << QStringLiteral("last_room_label") << true;
    }
    void aFailedWriteChangesNothing()
    {
        QFETCH(QString, refusedKey);
        QFETCH(bool, clearing);
        TempPreferences prefs;
        ManualClock clock;
        const QDateTime before = clock.now();
        // A short-lived service stores the old room through the normal store, before any write is
        // refused.
        runTask(LastRoomService(prefs.source(), clock.clock()).save(QStringLiteral("Old"), QStringLiteral("111111")));
        // Moves on by a minute, so a time taken over from the failed save would differ from the
        // one in before.
        clock.advanceSecs(60);

        auto refusing = std::make_shared<RefusingPreferences>(prefs.store(), refusedKey);
        LastRoomService lastRoom([refusing] { return refusing; }, clock.clock());
        // Loads the old room into this service, and comes before the spy so that its signal isn't
        // counted.
        runTask(lastRoom.init());
        QSignalSpy changed(&lastRoom, &LastRoomService::changed);
        QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, clearing ? runTask(lastRoom.clear())
                                                                : runTask(lastRoom.save(QStringLiteral("New"), QStringLiteral("222222"))));
        QCOMPARE(changed.count(), 0);
        // The service must still show the old room in full; a mix such as the new PIN with the old
        // label would be wrong.
        QCOMPARE(lastRoom.pin(), std::optional<QString>(QStringLiteral("111111")));
        QCOMPARE(lastRoom.label(), std::optional<QString>(QStringLiteral("Old")));
        QCOMPARE(lastRoom.savedAt(), std::optional<QDateTime>(before));

        prefs.reopen(); // what a restart finds on disk
        QCOMPARE(prefs.store()->getString(QStringLiteral("last_room_pin")), std::optional<QString>(QStringLiteral("111111")));
        QCOMPARE(prefs.store()->getString(QStringLiteral("last_room_label")), std::optional<QString>(QStringLiteral("Old")));
        QCOMPARE(prefs.store()->getInt(QStringLiteral("last_room_at_ms")), std::optional<qint64>(before.toMSecsSinceEpoch()));
    }

    // The length rule applies to save, not to loading: five digits already in the store are taken
    // as they are. One key is enough to send changed, and the missing time stays empty.
    void aStoredPinOfAnotherLengthLoadsUnchanged()
    {
        TempPreferences prefs;
        prefs.store()->setString(QStringLiteral("last_room_pin"), QStringLiteral("12345"));
        LastRoomService lastRoom(prefs.source());
        QSignalSpy changed(&lastRoom, &LastRoomService::changed);
        runTask(lastRoom.init());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(lastRoom.pin(), std::optional<QString>(QStringLiteral("12345")));
        QVERIFY(!lastRoom.savedAt());
    }
};

QTEST_GUILESS_MAIN(TestLastRoomService)
#include "test_last_room_service.moc"
