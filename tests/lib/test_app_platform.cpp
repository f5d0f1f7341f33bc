/*
 * Checks how the app decides what it is running as. One environment variable switches between a
 * test run, which reports itself as a mobile client, and the desktop viewer; the tablet decision
 * depends only on the window size passed in.
 */
#include "platform/app_platform.h"

#include <QTest>

using namespace nidora;

class TestAppPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The variable belongs to the whole process. Clearing it after each row keeps one row's value
    // from leaking into the "unset" case.
    void cleanup() { qunsetenv(AppPlatform::testRunnerVariable); }

    void runModeFollowsTheTestRunnerVariable_data()
    {
        QTest::addColumn<QByteArray>("value"); // empty: unset
        QTest::addColumn<bool>("testRun");
        QTest::newRow("unset") << QByteArray() << false;
        QTest::newRow("true") << QByteArray("true") << true;
        // Only the exact text "true" counts; other case, a number or padding leaves the app in
        // desktop mode.
        QTest::newRow("TRUE") << QByteArray("TRUE") << false;
        QTest::newRow("1") << QByteArray("1") << false;
        QTest::newRow("padded") << QByteArray(" true") << false;
    }
    void runModeFollowsTheTestRunnerVariable()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, testRun);
        if (!value.isEmpty())
            qputenv(AppPlatform::testRunnerVariable, value);
        QCOMPARE(AppPlatform::isTestRun(), testRun);
        QCOMPARE(AppPlatform::isDesktopViewer(), !testRun);
        QCOMPARE(AppPlatform::clientKind(), testRun ? QStringLiteral("mobile") : QStringLiteral("desktop"));
    }

    void tabletByShorterSide_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<bool>("tablet");
        QTest::newRow("exactly 600") << QSizeF(600, 900) << true;
        // The shorter side decides, whichever it is: 1200 is wide enough, but 599.9 is below the
        // limit of 600, which itself still counts as a tablet.
        QTest::newRow("599.9") << QSizeF(1200, 599.9) << false;
        QTest::newRow("phone portrait") << QSizeF(390, 844) << false;
        QTest::newRow("phone landscape") << QSizeF(844, 390) << false;
        QTest::newRow("desktop") << QSizeF(1280, 800) << true;
    }
    void tabletByShorterSide()
    {
        QFETCH(QSizeF, window);
        QFETCH(bool, tablet);
        QCOMPARE(AppPlatform::isTablet(window), tablet);
    }
};

QTEST_GUILESS_MAIN(TestAppPlatform)
#include "test_app_platform.moc"
