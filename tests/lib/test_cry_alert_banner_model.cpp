// The alert banner's latch: dismissing hides it for as long as its condition stays true.

#include "widgets/cry_alert_banner_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace nidora;

class TestCryAlertBannerModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Steps: '+' condition true, '-' condition false, 'x' the close button. Then whether it shows.
    void latch_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("shown");
        QTest::newRow("never active") << "" << false;
        QTest::newRow("active") << "+" << true;
        QTest::newRow("active, then over") << "+-" << false;
        QTest::newRow("dismissed") << "+x" << false;
        QTest::newRow("dismissed, still active after more input") << "+x+" << false;
        QTest::newRow("dismissed, over, next alert") << "+x-+" << true;
        QTest::newRow("dismissed while inactive does not hide the next alert") << "x+" << true;
        QTest::newRow("dismissed twice, next alert") << "+xx-+" << true;
    }
    void latch()
    {
        QFETCH(QString, steps);
        QFETCH(bool, shown);
        CryAlertBannerModel banner;
        for (const QChar step : steps) {
            if (step == QLatin1Char('+'))
                banner.setActive(true);
            else if (step == QLatin1Char('-'))
                banner.setActive(false);
            else
                banner.dismiss();
        }
        QCOMPARE(banner.shown(), shown);
    }

    // A banner made while its condition is true shows at once.
    void createdActiveShowsAtOnce()
    {
        CryAlertBannerModel banner;
        QSignalSpy changes(&banner, &CryAlertBannerModel::changed);
        banner.setActive(true);
        QVERIFY(banner.shown());
        banner.dismiss();
        QVERIFY(!banner.shown());
        QCOMPARE(changes.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestCryAlertBannerModel)
#include "test_cry_alert_banner_model.moc"
