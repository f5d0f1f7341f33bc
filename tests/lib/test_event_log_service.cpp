/*
 * Exercises the security event log against a real JSON file in a temporary folder and a clock the
 * test moves by hand. Most tests put text under the log's key or add events, then compare two
 * views: the events the service reports, newest first, and the stored array, oldest first. They
 * cover the limits on count and age, the move from the older key, and what is kept when stored
 * text is damaged or a write is refused. The service's calls are coroutines, so each one goes
 * through runTask, which also brings their exceptions back to the test.
 */
#include "services/security/event_log_service.h"

#include "manual_clock.h"
#include "refusing_preferences.h"
#include "temp_preferences.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include "run_task.h"

#include <nlohmann/json.hpp>

using namespace nidora;
using Json = nlohmann::ordered_json;

class TestEventLogService : public QObject
{
    Q_OBJECT

    static QString storedAt(const QDateTime& at) { return EventLogService::formatTimestamp(at); }

    // Reads the store directly, past the service, so that a test sees what was really written. A
    // missing key gives a null value, whose size is 0; text that is not JSON throws.
    static Json storedLog(const TempPreferences& prefs, const char* key = "event_log_v1")
    {
        const auto text = prefs.store()->getString(QString::fromLatin1(key));
        return text ? Json::parse(text->toStdString()) : Json();
    }

private Q_SLOTS:
    void storedFormAndRestart()
    {
        TempPreferences prefs;
        ManualClock clock;
        {
            // The inner block ends the first service before the file is read again, as an app exit
            // would.
            EventLogService log(prefs.source(), clock.clock());
            runTask(log.init());
            // Made after init, so the two signals counted below come from the two adds alone.
            QSignalSpy changed(&log, &EventLogService::changed);
            runTask(log.add(EventKind::armed, std::nullopt, std::nullopt));
            clock.advanceSecs(5);
            runTask(log.add(EventKind::motion, QStringLiteral("Nursery"), QStringLiteral("123456")));
            QCOMPARE(changed.count(), 2);
        }
        // The clock starts at 09:26:53.589, and the second event comes 5 s later. Note the order:
        // add takes the label before the pin, while the stored entry has roomPin before label.
        const Json expected = Json::parse(R"([
            {"at":"2026-03-14T09:26:53.589","kind":"armed","roomPin":null,"label":null},
            {"at":"2026-03-14T09:26:58.589","kind":"motion","roomPin":"123456","label":"Nursery"}])");
        // The ordered JSON type keeps fields in their written order, so comparing the dumped text
        // fixes that order as well as the values.
        QCOMPARE(QString::fromStdString(storedLog(prefs).dump()), QString::fromStdString(expected.dump()));

        // A fresh store over the same file, so the events below can come only from what was
        // written to it.
        prefs.reopen();
        EventLogService restarted(prefs.source(), clock.clock());
        runTask(restarted.init());
        const auto events = restarted.events();
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].kind, EventKind::motion); // newest first
        // The clock has not moved since the second add, so equality here shows that the
        // milliseconds survive the round trip.
        QCOMPARE(events[0].at, clock.now());
        QCOMPARE(events[1].roomPin, std::nullopt);
    }

    void countLimitDropsTheOldest()
    {
        TempPreferences prefs;
        ManualClock clock;
        EventLogService log(prefs.source(), clock.clock());
        // One more than the limit of 200. The labels run from 0 to 200, so the entry labelled 0 is
        // the one to go.
        for (int i = 0; i < 201; ++i) {
            runTask(log.add(EventKind::connected, QString::number(i), std::nullopt));
            // All 201 adds span less than four minutes, far from the age limit, so only the count
            // can drop an entry.
            clock.advanceSecs(1);
        }
        const auto events = log.events();
        QCOMPARE(events.size(), 200);
        QCOMPARE(events.first().label, std::optional<QString>(QStringLiteral("200")));
        QCOMPARE(events.last().label, std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(int(storedLog(prefs).size()), 200);
        // The stored array runs the other way round from events(): its first element is the oldest
        // survivor.
        QVERIFY(storedLog(prefs)[0]["label"] == "1");
    }

    void ageLimitAtTheNextAdd()
    {
        TempPreferences prefs;
        ManualClock clock;
        const QDateTime now = clock.now();
        // One entry is a second past 7 days old and must go at load; the other, at 6 days and 23
        // hours, must stay.
        const Json stored = Json::array({
            {{"at", storedAt(now.addSecs(-(7 * 86400 + 1))).toStdString()}, {"kind", "armed"}, {"roomPin", nullptr}, {"label", nullptr}},
            {{"at", storedAt(now.addSecs(-(6 * 86400 + 23 * 3600))).toStdString()}, {"kind", "disarmed"}, {"roomPin", nullptr}, {"label", nullptr}},
        });
        prefs.store()->setString(QStringLiteral("event_log_v1"), QString::fromStdString(stored.dump()));
        EventLogService log(prefs.source(), clock.clock());
        runTask(log.init());
        QCOMPARE(log.events().size(), 1);
        QCOMPARE(log.events()[0].kind, EventKind::disarmed);
        // An hour later the survivor is still younger than 7 days.
        clock.advanceSecs(3600 - 1);
        // The old entry is now 6 days, 23:59:59 old, so it stays beside the new one.
        runTask(log.add(EventKind::arming, std::nullopt, std::nullopt));
        QCOMPARE(log.events().size(), 2);
        // Two more seconds take the old entry to 7 days and 1 s. The next add drops it while
        // adding its own, so the size stays at 2 and arming becomes the oldest.
        clock.advanceSecs(2);
        runTask(log.add(EventKind::armed, std::nullopt, std::nullopt));
        QCOMPARE(log.events().size(), 2);
        QCOMPARE(log.events().last().kind, EventKind::arming);
    }

    void legacyLogIsMigrated()
    {
        TempPreferences prefs;
        ManualClock clock;
        // Of the four older entries, cryStart becomes sound and motion stays as it is, while
        // cryEnd and awake have no counterpart and are left out. The last time has six decimals,
        // to show that it is read down to 123 ms.
        const QString legacy = QStringLiteral(R"([
            {"at":"2026-03-13T20:00:00.000","kind":"cryStart","roomPin":"111111","label":"Crib"},
            {"at":"2026-03-13T20:01:00.000","kind":"cryEnd","roomPin":"111111","label":"Crib"},
            {"at":"2026-03-13T21:00:00.000","kind":"awake","roomPin":null,"label":null},
            {"at":"2026-03-13T22:00:00.123456","kind":"motion","roomPin":"111111","label":null}])");
        prefs.store()->setString(QStringLiteral("sleep_timeline_v1"), legacy);
        EventLogService log(prefs.source(), clock.clock());
        runTask(log.init());
        const auto events = log.events();
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[1].kind, EventKind::sound);
        QCOMPARE(events[1].label, std::optional<QString>(QStringLiteral("Crib")));
        QCOMPARE(events[0].kind, EventKind::motion);
        QCOMPARE(events[0].at.time().msec(), 123);
        // The migrated entries are written under the new key during init, already with their new
        // kind names.
        QCOMPARE(int(storedLog(prefs).size()), 2);
        QVERIFY(storedLog(prefs)[0]["kind"] == "sound");
        // The older text is only read, never changed or removed.
        QCOMPARE(prefs.store()->getString(QStringLiteral("sleep_timeline_v1")), std::optional(legacy));
    }

    // An empty array counts as a present log. As clear() stores just that, a cleared log does not
    // fill up again from the older key at the next start.
    void presentLogShadowsTheLegacyOne()
    {
        TempPreferences prefs;
        prefs.store()->setString(QStringLiteral("event_log_v1"), QStringLiteral("[]"));
        // This entry is less than a day old by the test's clock, so if it were read, the age limit
        // would not hide it.
        prefs.store()->setString(QStringLiteral("sleep_timeline_v1"),
                                 QStringLiteral(R"([{"at":"2026-03-13T20:00:00.000","kind":"motion"}])"));
        ManualClock clock;
        EventLogService log(prefs.source(), clock.clock());
        runTask(log.init());
        QVERIFY(log.events().isEmpty());
    }

    void connectionLostIsStoredByNameAndReadBack()
    {
        TempPreferences prefs;
        ManualClock clock;
        {
            EventLogService log(prefs.source(), clock.clock());
            runTask(log.add(EventKind::sound, QStringLiteral("Crib"), QStringLiteral("123456")));
            // Both events carry the same time, as the clock stands still; their order rests on the
            // order of the adds.
            runTask(log.add(EventKind::connectionLost, QStringLiteral("Crib"), QStringLiteral("123456")));
        }
        QVERIFY(storedLog(prefs)[1]["kind"] == "connectionLost");
        prefs.reopen();
        EventLogService restarted(prefs.source(), clock.clock());
        runTask(restarted.init());
        QCOMPARE(restarted.events().size(), 2);
        QCOMPARE(restarted.events()[0].kind, EventKind::connectionLost);
    }

    // A kind that is unknown or null costs only its own entry; the valid one after it is still
    // read.
    void unknownKindsAreDroppedSilently()
    {
        TempPreferences prefs;
        prefs.store()->setString(QStringLiteral("event_log_v1"), QStringLiteral(R"([
            {"at":"2026-03-14T08:00:00.000","kind":"teleported","roomPin":null,"label":null},
            {"at":"2026-03-14T08:00:01.000","kind":null,"roomPin":null,"label":null},
            {"at":"2026-03-14T08:00:02.000","kind":"sound","roomPin":null,"label":null}])"));
        ManualClock clock;
        EventLogService log(prefs.source(), clock.clock());
        runTask(log.init());
        QCOMPARE(log.events().size(), 1);
        QCOMPARE(log.events()[0].kind, EventKind::sound);
    }

    // Each kind of damage appears twice: once found by init, once by an add with no init before
    // it. The readable column lists the entries that must survive, oldest first.
    void aDamagedLogLosesNothing_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<EventKind>>("readable"); // oldest first
        QTest::addColumn<bool>("initFirst");
        const QString good = QStringLiteral(R"({"at":"2026-03-14T08:00:00.000","kind":"armed","roomPin":null,"label":null})");
        const QString good2 = QStringLiteral(R"({"at":"2026-03-14T08:30:00.000","kind":"motion","roomPin":"1","label":"Crib"})");
        const QList<EventKind> none;
        for (const bool initFirst : {true, false}) {
            const char* when = initFirst ? "" : ", add before init";
            QTest::addRow("not JSON%s", when) << QStringLiteral("[{\"at\":") << none << initFirst;
            // The brackets balance, so only the depth is unusual. A reader that recursed once per
            // level could run out of stack here.
            QTest::addRow("nested 300000 levels deep%s", when)
                << QString(300000, QLatin1Char('[')) + QString(300000, QLatin1Char(']')) << none << initFirst;
            // A valid entry on its own, without the array around it, is not taken as a log of one.
            QTest::addRow("not an array%s", when) << good << none << initFirst;
            QTest::addRow("entry not an object%s", when)
                << QStringLiteral("[1,%1]").arg(good) << QList<EventKind>{EventKind::armed} << initFirst;
            // Passing both texts to one arg call fills the markers in a single pass, so the
            // inserted JSON is not itself searched for markers. The entries on both sides of the
            // bad one must survive.
            QTest::addRow("unparsable at%s", when)
                << QStringLiteral(R"([%1,{"at":"yesterday","kind":"sound"},%2])").arg(good, good2)
                << QList<EventKind>{EventKind::armed, EventKind::motion} << initFirst;
            QTest::addRow("missing at%s", when) << QStringLiteral(R"([{"kind":"sound"},%1])").arg(good2)
                                                << QList<EventKind>{EventKind::motion} << initFirst;
            // A pin stored as a number makes the whole entry unreadable; it is neither converted
            // nor dropped from an entry that is otherwise kept.
            QTest::addRow("pin not a string%s", when)
                << QStringLiteral(R"([%1,{"at":"2026-03-14T08:00:00.000","kind":"sound","roomPin":123456}])").arg(good)
                << QList<EventKind>{EventKind::armed} << initFirst;
        }
    }
    void aDamagedLogLosesNothing()
    {
        QFETCH(QString, stored);
        QFETCH(QList<EventKind>, readable);
        QFETCH(bool, initFirst);
        TempPreferences prefs;
        prefs.store()->setString(QStringLiteral("event_log_v1"), stored);
        ManualClock clock;
        EventLogService log(prefs.source(), clock.clock());
        // Has to be set before the load that warns, and the test fails if the warning does not
        // come. The pattern also demands the number of entries kept and the key of the copy.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
            R"(^Event log load failed: .+ \(entries kept: \d; the stored text is kept under "event_log_v1_damaged"\)$)")));
        if (initFirst)
            runTask(log.init());
        // Without the init above, this add has to load the stored log first, or it would overwrite
        // the entries that can still be read.
        runTask(log.add(EventKind::disarmed, std::nullopt, std::nullopt));

        QList<EventKind> expected = readable;
        expected << EventKind::disarmed;
        QList<EventKind> kinds;
        // events() gives the newest first, so prepending turns the list into the oldest-first
        // order of the readable column.
        for (const SecurityEvent& event : log.events())
            kinds.prepend(event.kind);
        QCOMPARE(kinds, expected);
        prefs.reopen();
        // The copy has to match the damaged text exactly, including the parts that could not be
        // read.
        QCOMPARE(prefs.store()->getString(QStringLiteral("event_log_v1_damaged")), std::optional(stored));
        // The log's own key now holds valid JSON again: the readable entries plus the one just
        // added.
        QCOMPARE(int(storedLog(prefs).size()), int(expected.size()));
    }

    void everyDamagedLogIsKept()
    {
        TempPreferences prefs;
        // The first name for a copy is already taken, so the new one has to go under the name
        // ending in _2 and leave the earlier copy alone.
        prefs.store()->setString(QStringLiteral("event_log_v1_damaged"), QStringLiteral("earlier"));
        prefs.store()->setString(QStringLiteral("event_log_v1"), QStringLiteral("later"));
        ManualClock clock;
        EventLogService log(prefs.source(), clock.clock());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(R"(kept under "event_log_v1_damaged_2"\)$)")));
        runTask(log.init());
        QCOMPARE(prefs.store()->getString(QStringLiteral("event_log_v1_damaged")), std::optional<QString>(QStringLiteral("earlier")));
        QCOMPARE(prefs.store()->getString(QStringLiteral("event_log_v1_damaged_2")), std::optional<QString>(QStringLiteral("later")));
        // Nothing in "later" could be read, so the log itself starts again as an empty array.
        QCOMPARE(prefs.store()->getString(QStringLiteral("event_log_v1")), std::optional<QString>(QStringLiteral("[]")));
    }

    // The older key is not written to, so its text needs no second copy. The readable cryStart
    // entry is still migrated to the new key.
    void aDamagedLegacyLogStaysWhereItIs()
    {
        TempPreferences prefs;
        const QString legacy = QStringLiteral(
            R"([{"at":"2026-03-14T08:00:00.000","kind":"cryStart"},{"at":"soon","kind":"motion"}])");
        prefs.store()->setString(QStringLiteral("sleep_timeline_v1"), legacy);
        ManualClock clock;
        EventLogService log(prefs.source(), clock.clock());
        // The pattern ends right after the count, so a warning that also named a copy would not
        // match.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(R"(^Event log load failed: .+ \(entries kept: 1\)$)")));
        runTask(log.init());
        QCOMPARE(log.events().size(), 1);
        QCOMPARE(int(storedLog(prefs).size()), 1);
        QCOMPARE(prefs.store()->getString(QStringLiteral("sleep_timeline_v1")), std::optional(legacy));
        QVERIFY(!prefs.store()->getString(QStringLiteral("event_log_v1_damaged")));
    }

    void aRefusedWriteLeavesTheStoredLogAsItWas()
    {
        TempPreferences prefs;
        // The second entry has no time, which makes the log damaged and forces init to write a
        // repaired one.
        const QString stored = QStringLiteral(R"([{"at":"2026-03-14T08:00:00.000","kind":"armed"},{"kind":"sound"}])");
        prefs.store()->setString(QStringLiteral("event_log_v1"), stored);
        auto refusing = std::make_shared<RefusingPreferences>(prefs.store(), QStringLiteral("event_log_v1"));
        ManualClock clock;
        // The service sees only the refusing store, while the checks below read the one behind it.
        EventLogService log([refusing] { return refusing; }, clock.clock());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Event log load failed: Preference store write failed")));
        runTask(log.init());
        // Init reports the refused write as a warning and does not throw; it also shows no events,
        // not even the readable one.
        QVERIFY(log.events().isEmpty());
        // An add does throw, so its caller learns that the event was not stored.
        QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, runTask(log.add(EventKind::sound, std::nullopt, std::nullopt)));
        QCOMPARE(prefs.store()->getString(QStringLiteral("event_log_v1")), std::optional(stored));
        // The refusing store rejects an update as a whole. No copy left here means that none was
        // written on its own ahead of the log.
        QVERIFY(!prefs.store()->getString(QStringLiteral("event_log_v1_damaged")));
    }

    void addBeforeInitKeepsTheStoredLog()
    {
        TempPreferences prefs;
        ManualClock clock;
        {
            EventLogService earlier(prefs.source(), clock.clock());
            runTask(earlier.add(EventKind::armed, std::nullopt, std::nullopt));
            runTask(earlier.add(EventKind::motion, QStringLiteral("Crib"), QStringLiteral("123456")));
        }
        clock.advanceSecs(1);
        // This service starts with nothing loaded; its first add has to bring in the two stored
        // events before it writes, giving 3.
        EventLogService log(prefs.source(), clock.clock());
        runTask(log.add(EventKind::disarmed, std::nullopt, std::nullopt));
        QCOMPARE(log.events().size(), 3);
        QCOMPARE(int(storedLog(prefs).size()), 3);
        runTask(log.init()); // start-up's late init adds nothing twice
        QCOMPARE(log.events().size(), 3);
    }

    void clearEmptiesTheStore()
    {
        TempPreferences prefs;
        ManualClock clock;
        EventLogService log(prefs.source(), clock.clock());
        runTask(log.add(EventKind::sound, std::nullopt, std::nullopt));
        QSignalSpy changed(&log, &EventLogService::changed);
        runTask(log.clear());
        // Clearing announces itself once; the add before the spy was made is not counted.
        QCOMPARE(changed.count(), 1);
        QVERIFY(log.events().isEmpty());
        // The key stays, holding an empty array, and is not removed.
        QCOMPARE(prefs.store()->getString(QStringLiteral("event_log_v1")), std::optional<QString>(QStringLiteral("[]")));
    }
};

QTEST_GUILESS_MAIN(TestEventLogService)
#include "test_event_log_service.moc"
