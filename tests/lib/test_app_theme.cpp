/*
 * Checks two small pieces of the app's look: the display text style, with its defaults and
 * optional overrides, and the space kept free at the bottom of the screen.
 */
#include "theme/app_theme.h"
#include "theme/safe_bottom.h"

#include <QTest>

using namespace nidora;

class TestAppTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void displayStyle()
    {
        const TextStyle plain = AppTheme::display(40);
        QCOMPARE(plain.family, QStringLiteral("Inter"));
        QCOMPARE(plain.weight, 800);
        QCOMPARE(plain.size, 40.0);
        QCOMPARE(plain.color, QColor(0x01, 0x5A, 0x9A));
        // Line height and letter spacing stay unset unless the caller passes them, which is
        // different from being zero.
        QVERIFY(!plain.height && !plain.letterSpacing);

        const TextStyle pin = AppTheme::display(48, QColor(Qt::white), 1.1, 6);
        QCOMPARE(pin.color, QColor(Qt::white));
        QCOMPARE(pin.height, std::optional(1.1));
        QCOMPARE(pin.letterSpacing, std::optional(6.0));
    }

    void safeBottom_data()
    {
        QTest::addColumn<double>("inset");
        QTest::addColumn<double>("safe");
        QTest::newRow("no inset") << 0.0 << 12.0;
        QTest::newRow("home indicator") << 34.0 << 34.0;
        QTest::newRow("small inset") << 4.0 << 4.0;
    }
    void safeBottom()
    {
        QFETCH(double, inset);
        QFETCH(double, safe);
        QCOMPARE(SafeBottom::safeBottom(inset), safe);
        // The bottom margin adds 16 to the safe value, so an inset of 34 gives 50 and no inset
        // gives 12 + 16 = 28.
        QCOMPARE(SafeBottom::paddingAboveNav(inset), QMarginsF(24, 24, 24, safe + 16));
    }
};

QTEST_GUILESS_MAIN(TestAppTheme)
#include "test_app_theme.moc"
