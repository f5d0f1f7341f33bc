// Which viewers a station lets in, and when: remembered pairs, the open setting, the person's
// answer, the hello wait and the answer limit (on a hand-moved clock).

#include "services/pairing/viewer_admissions.h"

#include "manual_clock.h"

#include <QTest>

using namespace nidora::pairing;
using Action = ViewerAdmissions::Action;

namespace {

// The one pair id the Desk's lookup accepts; a hello with another id is treated like one from a
// new viewer.
const QString known = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA");
const QString viewer = QStringLiteral("viewer-1");

ViewerHello hello(std::optional<QString> pairId = std::nullopt)
{
    return ViewerHello{QStringLiteral("Anna's phone"), true, std::move(pairId)};
}

// A ViewerAdmissions with a 3 second hello wait and a 60 second answer limit, on a clock that the
// tests advance by hand. The last callback captures this and reads open when it is called, so a
// Desk must stay where it was built.
struct Desk
{
    explicit Desk(bool open = false)
        : open(open)
        , admissions(clock.clock(), ViewerAdmissions::Timings{std::chrono::seconds(3), std::chrono::seconds(60)},
                     [](const QString& pairId) { return pairId == known; }, [this] { return this->open; })
    {
    }
    // Members are initialised in declaration order, and admissions is built from clock.clock(), so
    // clock has to come first.
    ManualClock clock;
    bool open;
    ViewerAdmissions admissions;
};

} // namespace

class TestViewerAdmissions : public QObject
{
    Q_OBJECT

private slots:
    void helloDecides_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<std::optional<QString>>("pairId");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("mustProve");
        // A known pair is offered even when closed, but has to prove itself; the open setting does
        // not waive that.
        QTest::newRow("remembered, closed") << false << std::optional(known) << int(Action::offer) << true;
        QTest::newRow("remembered, open") << true << std::optional(known) << int(Action::offer) << true;
        QTest::newRow("forgotten pair, closed") << false << std::optional(QStringLiteral("BBBBBBBBBBBBBBBBBBBBBB"))
                                                << int(Action::ask) << false;
        QTest::newRow("new, closed") << false << std::optional<QString>() << int(Action::ask) << false;
        QTest::newRow("new, open") << true << std::optional<QString>() << int(Action::offer) << false;
    }
    void helloDecides()
    {
        QFETCH(bool, open);
        QFETCH(std::optional<QString>, pairId);
        QFETCH(int, action);
        QFETCH(bool, mustProve);
        Desk desk(open);
        QCOMPARE(desk.admissions.onReady(viewer), Action::none); // nothing before the hello
        QVERIFY(!desk.admissions.isAdmitted(viewer));
        QCOMPARE(int(desk.admissions.onHello(viewer, hello(pairId))), action);
        QCOMPARE(desk.admissions.isAdmitted(viewer), action == int(Action::offer));
        // The forgotten pair sent an id too, yet rememberedPairId stays empty because the lookup
        // did not know it.
        QCOMPARE(desk.admissions.find(viewer)->rememberedPairId.has_value(), mustProve);
        QCOMPARE(desk.admissions.asking().size(), size_t(action == int(Action::ask) ? 1 : 0));
    }

    void aSilentViewerIsAnUnknownDeviceAfterTheHelloWait_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("action");
        QTest::newRow("closed: asked about") << false << int(Action::ask);
        QTest::newRow("open: let in") << true << int(Action::offer);
    }
    void aSilentViewerIsAnUnknownDeviceAfterTheHelloWait()
    {
        QFETCH(bool, open);
        QFETCH(int, action);
        Desk desk(open);
        desk.admissions.onReady(viewer);
        desk.clock.advanceSecs(2);
        QVERIFY(desk.admissions.takeDue().decided.empty());
        // 2 s is short of the 3 s wait; this second reaches it exactly, and that already counts as
        // due.
        desk.clock.advanceSecs(1);
        const auto due = desk.admissions.takeDue();
        QCOMPARE(due.decided.size(), size_t(1));
        QCOMPARE(due.decided[0].first, viewer);
        QCOMPARE(int(due.decided[0].second), action);
        QCOMPARE(desk.admissions.find(viewer)->hello.name, QStringLiteral("Unknown device"));
        QVERIFY(!desk.admissions.find(viewer)->hello.speaksPairing);
        QVERIFY(desk.admissions.takeDue().decided.empty()); // decided once
    }

    void oneQuestionPerViewerUntilAnswered()
    {
        Desk desk;
        desk.admissions.onReady(viewer);
        QCOMPARE(desk.admissions.onHello(viewer, hello()), Action::ask);
        QCOMPARE(desk.admissions.onReady(viewer), Action::none);
        // A repeated hello while the question is open returns none, so the caller does not ask
        // twice.
        QCOMPARE(desk.admissions.onHello(viewer, hello()), Action::none);
        QCOMPARE(desk.admissions.asking().size(), size_t(1));
        QVERIFY(desk.admissions.allow(viewer));
        // The first allow closed the question, so a second finds nothing to answer and returns
        // false.
        QVERIFY(!desk.admissions.allow(viewer));
        QVERIFY(desk.admissions.isAdmitted(viewer));
        // A re-join of a viewer let in is offered again (the repair), without asking.
        QCOMPARE(desk.admissions.onReady(viewer), Action::offer);
        QVERIFY(desk.admissions.asking().empty());
    }

    void aDeniedViewerIsAskedAboutAgainOnlyWhenItTriesAgain()
    {
        Desk desk;
        // onHello works without an earlier onReady: the hello alone opens the question.
        desk.admissions.onHello(viewer, hello());
        QVERIFY(!desk.admissions.allow(QStringLiteral("someone-else")));
        QVERIFY(desk.admissions.deny(viewer));
        QVERIFY(!desk.admissions.allow(viewer));
        QVERIFY(!desk.admissions.isAdmitted(viewer));
        QVERIFY(desk.admissions.asking().empty());
        // A denial does not bar the viewer for good: its next hello opens a new question.
        QCOMPARE(desk.admissions.onHello(viewer, hello()), Action::ask);
    }

    void anUnansweredQuestionExpires()
    {
        Desk desk;
        desk.admissions.onHello(viewer, hello());
        desk.clock.advanceSecs(30);
        // Each question has its own limit. The first starts at 0 s and this one at 30 s; at 59 s
        // neither is due, at 60 s the first expires, and the second has waited 30 s and stays.
        desk.admissions.onHello(QStringLiteral("viewer-2"), hello());
        desk.clock.advanceSecs(29);
        QVERIFY(desk.admissions.takeDue().expired.empty());
        QCOMPARE(desk.admissions.asking().front().peerId, viewer); // oldest first
        desk.clock.advanceSecs(1);
        QCOMPARE(desk.admissions.takeDue().expired, std::vector<QString>{viewer});
        QVERIFY(!desk.admissions.allow(viewer)); // too late
        QCOMPARE(desk.admissions.asking().size(), size_t(1));
    }

    void forgettingAPairEndsTheViewersItLetIn()
    {
        // Open, so that viewer-2, which brings no pair id, is let in without a question.
        Desk desk(true);
        desk.admissions.onHello(viewer, hello(known));
        desk.admissions.onHello(QStringLiteral("viewer-2"), hello());
        // Ties viewer-2 to a pair after its hello. The lookup does not know this id, so the
        // removal below must go by what markPaired recorded.
        desk.admissions.markPaired(QStringLiteral("viewer-2"), QStringLiteral("CCCCCCCCCCCCCCCCCCCCCC"));
        // removePair returns the viewers it turned out, so the caller can end their connections;
        // viewer-2 belongs to another pair and is not in the list.
        QCOMPARE(desk.admissions.removePair(known), std::vector<QString>{viewer});
        QVERIFY(!desk.admissions.isAdmitted(viewer));
        QCOMPARE(desk.admissions.removePair(QStringLiteral("CCCCCCCCCCCCCCCCCCCCCC")),
                 std::vector<QString>{QStringLiteral("viewer-2")});
    }
};

QTEST_GUILESS_MAIN(TestViewerAdmissions)
#include "test_viewer_admissions.moc"
