// Which retransmission requests a sender serves: a packet asked for again right away goes out
// once, and with an estimate the retransmissions stay within their share of it however many
// requests a receiver sends.

#include "retransmission_budget.h"

#include <QtTest>

using namespace nidora::media;

class RetransmissionBudgetTest : public QObject {
    Q_OBJECT

private slots:
    void packetAskedForAgainRightAwayGoesOutOnce()
    {
        RetransmissionBudget budget;
        QVERIFY(budget.allow(1, 10, 1000));
        QVERIFY(!budget.allow(1, 10, 1000 + RetransmissionBudget::kResendIntervalMs - 1));
        QVERIFY(budget.allow(1, 11, 1001));  // another packet
        QVERIFY(budget.allow(2, 10, 1001));  // the same number of another stream
        QVERIFY(budget.allow(1, 10, 1000 + RetransmissionBudget::kResendIntervalMs));
    }

    void withoutAnEstimateEveryRequestIsServed()
    {
        RetransmissionBudget budget;
        for (int i = 0; i < 5000; ++i)
            QVERIFY(budget.allow(1, quint16(i), 1000));
    }

    // A receiver behind an overflowing 1 Mbit/s line asks for 2000 packets a second.
    void floodOfRequestsStaysWithinItsShareOfTheEstimate_data()
    {
        QTest::addColumn<int>("estimateBps");
        QTest::newRow("1 Mbit/s") << 1'000'000;
        QTest::newRow("300 kbit/s") << 300'000;
    }

    void floodOfRequestsStaysWithinItsShareOfTheEstimate()
    {
        QFETCH(int, estimateBps);
        RetransmissionBudget budget;
        budget.setEstimateBps(estimateBps);
        int served = 0;
        for (int ms = 0; ms < 10'000; ++ms)
            for (int i = 0; i < 2; ++i)
                served += budget.allow(1, quint16(ms * 2 + i), ms);
        const double servedBps = served * RetransmissionBudget::kTypicalPacketBytes * 8 / 10.0;
        const double share = servedBps / estimateBps;
        QVERIFY2(share > RetransmissionBudget::kEstimateShare * 0.8 && share <= RetransmissionBudget::kEstimateShare * 1.1,
                 qPrintable(QString::number(share)));
    }
};

QTEST_GUILESS_MAIN(RetransmissionBudgetTest)
#include "retransmission_budget_test.moc"
