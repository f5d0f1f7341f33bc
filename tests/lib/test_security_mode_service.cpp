/*
 * Drives the arming mode through its three states and checks the event log beside it. Asking to
 * arm enters arming at once, and a timer later moves the mode to armed; disarming or a state from
 * the server ends that wait early. Changes made on the device are logged, while those applied from
 * the server are not. Most checks wait past the arming time to show that an ended timer stays
 * silent.
 */
#include "services/security/security_mode_service.h"

#include "services/security/event_log_service.h"

#include "manual_clock.h"
#include "refusing_preferences.h"
#include "run_task.h"
#include "temp_preferences.h"

#include <QSignalSpy>
#include <QTest>

using namespace nidora;
using namespace std::chrono_literals;

namespace {

// Short enough to wait for in a test; the checks that nothing more happens wait three times as
// long, 300 ms.
constexpr auto shortArming = 100ms;

// Member order matters: the log is built from prefs and clock, and the mode gets a pointer to the
// log. Members are built in this order and destroyed in reverse, so the log outlives the mode.
struct Fixture
{
    TempPreferences prefs;
    ManualClock clock;
    EventLogService eventLog{prefs.source(), clock.clock()};
    SecurityModeService mode{prefs.source(), &eventLog, shortArming};

    // Oldest first, as they happened.
    QList<EventKind> loggedKinds() const
    {
        QList<EventKind> kinds;
        const auto events = eventLog.events();
        // events() has the newest entry first, so walking it backwards gives arming before armed.
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            kinds << it->kind;
        return kinds;
    }
};

} // namespace

class TestSecurityModeService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void armingThenArmed()
    {
        Fixture f;
        QList<ArmState> seen;
        // The state is read inside the signal, so the list is right only if the mode updates its
        // state before it emits changed.
        QObject::connect(&f.mode, &SecurityModeService::changed, [&] { seen << f.mode.state(); });
        runTask(f.mode.setArmed(true));
        QCOMPARE(f.mode.state(), ArmState::arming);
        // The arming entry is already there when the task ends, with no further waiting.
        QCOMPARE(f.loggedKinds(), (QList<EventKind>{EventKind::arming}));
        QTRY_COMPARE(f.mode.state(), ArmState::armed);
        // Waits separately from the state, since the log entry may land a little after the mode
        // turns armed.
        QTRY_COMPARE(f.loggedKinds(), (QList<EventKind>{EventKind::arming, EventKind::armed}));
        QCOMPARE(seen, (QList<ArmState>{ArmState::arming, ArmState::armed}));
        QVERIFY(f.eventLog.events().first().label == std::nullopt);
        QVERIFY(f.eventLog.events().first().roomPin == std::nullopt);
    }

    void disarming_data()
    {
        QTest::addColumn<bool>("armFirst");
        QTest::addColumn<QList<EventKind>>("logged");
        QTest::newRow("from disarmed: nothing logged") << false << QList<EventKind>{};
        QTest::newRow("from arming: the timer never fires") << true << QList<EventKind>{EventKind::arming, EventKind::disarmed};
    }
    void disarming()
    {
        QFETCH(bool, armFirst);
        QFETCH(QList<EventKind>, logged);
        Fixture f;
        if (armFirst)
            runTask(f.mode.setArmed(true));
        runTask(f.mode.setArmed(false));
        QCOMPARE(f.mode.state(), ArmState::disarmed);
        // Three times the arming time, so a timer left running would have turned the mode to armed
        // and logged it.
        QTest::qWait(int(shortArming.count()) * 3);
        QCOMPARE(f.mode.state(), ArmState::disarmed);
        QCOMPARE(f.loggedKinds(), logged);
    }

    void serverStateEndsArmingWithoutLogging_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<ArmState>("expected");
        QTest::newRow("armed at once") << true << ArmState::armed;
        QTest::newRow("disarmed at once") << false << ArmState::disarmed;
    }
    void serverStateEndsArmingWithoutLogging()
    {
        QFETCH(bool, server);
        QFETCH(ArmState, expected);
        Fixture f;
        runTask(f.mode.setArmed(true));
        // Created after arming has begun, so the count covers only the change made by the server
        // state.
        QSignalSpy changed(&f.mode, &SecurityModeService::changed);
        f.mode.applyServerArmed(server);
        QCOMPARE(f.mode.state(), expected);
        QCOMPARE(changed.count(), 1);
        QTest::qWait(int(shortArming.count()) * 3);
        QCOMPARE(f.mode.state(), expected);
        // Only the local arming is logged, even in the row where the server turns the mode to
        // armed.
        QCOMPARE(f.loggedKinds(), (QList<EventKind>{EventKind::arming}));
        // The same state again changes nothing and tells nobody.
        f.mode.applyServerArmed(server);
        QCOMPARE(changed.count(), 1);
    }

    void aFailingEventLogDoesNotStopTheMode()
    {
        TempPreferences prefs;
        // Only the event log gets this wrapper; the mode below keeps the plain source, so its own
        // storage is unaffected.
        auto refusing = std::make_shared<RefusingPreferences>(prefs.store(), QStringLiteral("event_log_v1"));
        ManualClock clock;
        EventLogService eventLog([refusing] { return refusing; }, clock.clock());
        SecurityModeService mode(prefs.source(), &eventLog, shortArming);
        runTask(mode.setArmed(true));
        QTRY_COMPARE(mode.state(), ArmState::armed);
        runTask(mode.setArmed(false));
        QCOMPARE(mode.state(), ArmState::disarmed);
    }
};

QTEST_GUILESS_MAIN(TestSecurityModeService)
#include "test_security_mode_service.moc"
