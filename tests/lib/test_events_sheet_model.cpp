// The events sheet: the log newest first with titles by kind, subtitles from label or PIN,
// 24-hour times; it follows the log and clears it.

#include "widgets/events_sheet_model.h"

#include "services/security/event_log_service.h"

#include "manual_clock.h"
#include "run_task.h"
#include "temp_preferences.h"

#include <QSignalSpy>
#include <QTest>

// Needed for optional columns in the subtitle table; it must stay outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace nidora;

class TestEventsSheetModel : public QObject
{
    Q_OBJECT

    static QVariantMap row(const EventsSheetModel& sheet, int index) { return sheet.rows().at(index).toMap(); }

private Q_SLOTS:
    // A label is trimmed and wins over the PIN whenever it is present. Even a blank one does,
    // giving an empty subtitle instead of "123456"; the PIN is used only when there is no label at
    // all.
    void subtitle_data()
    {
        QTest::addColumn<std::optional<QString>>("label");
        QTest::addColumn<std::optional<QString>>("pin");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("label") << std::optional<QString>(" Nursery ") << std::optional<QString>("123456") << "Nursery";
        QTest::newRow("no label: the PIN") << std::optional<QString>() << std::optional<QString>("123456") << "123456";
        QTest::newRow("blank label is a label") << std::optional<QString>("  ") << std::optional<QString>("123456") << "";
        QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>() << "";
    }
    void subtitle()
    {
        QFETCH(std::optional<QString>, label);
        QFETCH(std::optional<QString>, pin);
        QFETCH(QString, subtitle);
        // Kind and time are left as they are by default, since the subtitle depends on label and
        // PIN alone in these rows.
        SecurityEvent event;
        event.label = label;
        event.roomPin = pin;
        QCOMPARE(EventsSheetModel::subtitle(event), subtitle);
    }

    void rowsNewestFirstInEitherLanguage()
    {
        TempPreferences prefs;
        ManualClock clock(QDateTime(QDate(2026, 3, 14), QTime(7, 5, 9)));
        EventLogService log(prefs.source(), clock.clock());
        runTask(log.init());
        EventsSheetModel sheet(log);
        sheet.setLanguage(QStringLiteral("en"));
        QVERIFY(sheet.empty());
        // Attached after the language is set, so that just the adds are counted: one signal for
        // each of the seven.
        QSignalSpy changes(&sheet, &EventsSheetModel::changed);

        const QList<EventKind> kinds{EventKind::connected, EventKind::disconnected, EventKind::armed, EventKind::disarmed,
                                     EventKind::arming, EventKind::motion, EventKind::sound};
        for (EventKind kind : kinds) {
            runTask(log.add(kind, QStringLiteral("Nursery"), QStringLiteral("123456")));
            // Seven hours between events give each its own time of day: 07:05 for the first, 14:05
            // for the second. The last comes 42 hours after the first, well inside the log's limit
            // of 7 days.
            clock.advanceSecs(3600 * 7);
        }
        QCOMPARE(changes.count(), kinds.size());
        QVERIFY(!sheet.empty());

        // Both title lists run in the reverse order of kinds, since row 0 is the event added last.
        const QStringList english{"Loud sound detected", "Motion detected", "Arming started", "Disarmed", "Armed",
                                  "Disconnected", "Connected"};
        const QStringList slovak{"Detegovaný hlasný zvuk", "Detegovaný pohyb", "Spustené arming", "Disarmed", "Armed",
                                 "Odpojené", "Pripojené"};
        for (int i = 0; i < english.size(); ++i)
            QCOMPARE(row(sheet, i).value("title").toString(), english[i]);
        // Row 6 is the first event, connected, and row 5 the second. The 9 seconds of the starting
        // time are not shown.
        QCOMPARE(row(sheet, 6).value("time").toString(), QStringLiteral("07:05"));
        QCOMPARE(row(sheet, 5).value("time").toString(), QStringLiteral("14:05"));
        QCOMPARE(row(sheet, 0).value("subtitle").toString(), QStringLiteral("Nursery"));
        QCOMPARE(row(sheet, 0).value("icon").toString(), QStringLiteral("speaker"));
        // Rows 0, 3 and 6 are sound, disarmed and connected. The colours are compared with their
        // alpha byte, here FF for opaque.
        QCOMPARE(row(sheet, 0).value("color").value<QColor>().rgba(), QRgb(0xFFC62828));
        QCOMPARE(row(sheet, 3).value("color").value<QColor>().rgba(), QRgb(0xFF6B93B0));
        QCOMPARE(row(sheet, 6).value("color").value<QColor>().rgba(), QRgb(0xFF0286E0));

        // No event is added after the switch, so the rows already there must take their titles
        // from the kind in the current language.
        sheet.setLanguage(QStringLiteral("sk"));
        for (int i = 0; i < slovak.size(); ++i)
            QCOMPARE(row(sheet, i).value("title").toString(), slovak[i]);

        sheet.clear();
        // clear() gives nothing to wait on here, so the check is repeated while the event loop
        // runs, until the sheet is empty.
        QTRY_VERIFY(sheet.empty());
        QVERIFY(sheet.rows().isEmpty());
        QVERIFY(log.events().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEventsSheetModel)
#include "test_events_sheet_model.moc"
