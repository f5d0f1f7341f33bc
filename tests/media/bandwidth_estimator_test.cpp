// The sender's bandwidth estimate from transport-wide feedback, driven by a simulated link: the
// sender sends at the estimate, the link queues what exceeds its capacity (and drops what waited
// too long), and feedback comes every 100 ms. Then the encoder settings a given estimate affords.

#include "bandwidth_estimator.h"
#include "video_ladder.h"

#include <QtTest>

#include <algorithm>
#include <random>
#include <utility>

using namespace nidora::media;

namespace {

constexpr int kPacketBytes = 1200;

struct Link {
    double capacityBps = 100e6;
    int lossEvery = 0; // every n-th packet lost on the way; 0: none
    double sendShare = 1.0; // of the estimate, what the sender actually sends
    double randomLoss = 0;  // each packet lost on the way with this chance
    qint64 queueUs = 300'000; // what waited longer in the queue is dropped; short: a policer
};

// Sends at the estimator's target through `link` and reports each 100 ms what arrived.
class LinkSimulation {
public:
    LinkSimulation(BandwidthEstimator& e, quint16 firstSequence = 0) : estimator(e), sequence(firstSequence) {}

    void run(const Link& link, double seconds, bool deliverTwice = false)
    {
        for (int tick = 0; tick < int(seconds * 10); ++tick) {
            std::vector<TransportPacket> feedback;
            const int count = qMax(1, int(estimator.targetBps() * link.sendShare * 0.1 / (kPacketBytes * 8)));
            for (int i = 0; i < count; ++i) {
                TransportPacket p;
                p.sequence = sequence++;
                p.sentUs = nowUs + i * 100'000 / count;
                p.bytes = kPacketBytes;
                const qint64 leaves = qMax(p.sentUs, linkFreeUs) + qint64(kPacketBytes * 8 / link.capacityBps * 1e6);
                const bool queuedTooLong = leaves - p.sentUs > link.queueUs;
                const bool dropped = (link.lossEvery > 0 && ++sent % link.lossEvery == 0) || chance(random) < link.randomLoss;
                if (!queuedTooLong) {
                    linkFreeUs = leaves;
                    worstQueueUs = qMax(worstQueueUs, leaves - p.sentUs);
                    if (!dropped)
                        p.arrivedUs = leaves + 20'000;
                }
                feedback.push_back(p);
            }
            nowUs += 100'000;
            estimator.onFeedback(feedback, nowUs / 1000 + 20);
            if (deliverTwice)
                estimator.onFeedback(feedback, nowUs / 1000 + 20);
        }
    }

    // The longest a packet waited in the link (its own transmission included) since the last call.
    qint64 takeWorstQueueUs() { return std::exchange(worstQueueUs, 0); }

private:
    BandwidthEstimator& estimator;
    qint64 worstQueueUs = 0;
    quint16 sequence;
    qint64 nowUs = 1'000'000;
    qint64 linkFreeUs = 0;
    int sent = 0;
    std::mt19937 random{21}; // the same losses every run
    std::uniform_real_distribution<double> chance{0.0, 1.0};
};

BandwidthEstimator::Limits limits(int startBps, int maxBps)
{
    return {100'000, startBps, maxBps};
}

} // namespace

class BandwidthEstimatorTest : public QObject {
    Q_OBJECT

private slots:
    void estimateFollowsTheLink_data()
    {
        QTest::addColumn<int>("startBps");
        QTest::addColumn<double>("capacityBps");
        QTest::addColumn<int>("lossEvery");
        QTest::addColumn<double>("sendShare");
        QTest::addColumn<double>("randomLoss");
        QTest::addColumn<qint64>("queueUs");
        QTest::addColumn<int>("lowest");  // the estimate after 10 s lies within [lowest, highest]
        QTest::addColumn<int>("highest");
        const qint64 queue = 300'000, policer = 20'000;
        QTest::newRow("ample link: up to the ceiling") << 300'000 << 100e6 << 0 << 1.0 << 0.0 << queue << 2'000'000 << 2'000'000;
        QTest::newRow("1 Mbit/s link: settles below it") << 300'000 << 1e6 << 0 << 1.0 << 0.0 << queue << 600'000 << 1'000'000;
        QTest::newRow("started above a 1 Mbit/s link: comes down") << 2'000'000 << 1e6 << 0 << 1.0 << 0.0 << queue << 600'000 << 1'000'000;
        // A policer drops what exceeds its rate without queueing: no delay to see, only loss
        // that grows as the rate passes it.
        QTest::newRow("1 Mbit/s policer: settles near it") << 300'000 << 1e6 << 0 << 1.0 << 0.0 << policer << 600'000 << 1'150'000;
        // Loss the path has by itself: sending less would not lessen it.
        QTest::newRow("steady 20 % loss: not cut") << 1'000'000 << 100e6 << 5 << 1.0 << 0.0 << queue << 1'000'000 << 2'000'000;
        QTest::newRow("steady 5 % loss: grows") << 1'000'000 << 100e6 << 20 << 1.0 << 0.0 << queue << 2'000'000 << 2'000'000;
        QTest::newRow("10 % random loss from the start: grows") << 300'000 << 100e6 << 0 << 1.0 << 0.1 << queue << 1'800'000 << 2'000'000;
        QTest::newRow("40 % random loss: cut") << 1'000'000 << 100e6 << 0 << 1.0 << 0.4 << queue << 100'000 << 300'000;
        QTest::newRow("sender using 40 % of it: still grows") << 300'000 << 100e6 << 0 << 0.4 << 0.0 << queue << 2'000'000 << 2'000'000;
        QTest::newRow("1 % loss: still grows") << 300'000 << 100e6 << 100 << 1.0 << 0.0 << queue << 2'000'000 << 2'000'000;
    }

    void estimateFollowsTheLink()
    {
        QFETCH(int, startBps);
        QFETCH(double, capacityBps);
        QFETCH(int, lossEvery);
        QFETCH(double, sendShare);
        QFETCH(double, randomLoss);
        QFETCH(qint64, queueUs);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        BandwidthEstimator estimator(limits(startBps, 2'000'000));
        LinkSimulation(estimator).run({capacityBps, lossEvery, sendShare, randomLoss, queueUs}, 10);
        QVERIFY2(estimator.targetBps() >= lowest && estimator.targetBps() <= highest,
                 qPrintable(QString::number(estimator.targetBps())));
    }

    void congestionIsSeenAsOveruseAndTheRateStaysBelowTheLinkOnceSettled()
    {
        BandwidthEstimator estimator(limits(300'000, 2'000'000));
        LinkSimulation link(estimator);
        link.run({1e6, 0}, 5);
        int highest = 0;
        bool overuse = false;
        for (int i = 0; i < 100; ++i) {
            link.run({1e6, 0}, 0.1);
            highest = qMax(highest, estimator.targetBps());
            overuse |= estimator.usage() == BandwidthEstimator::Usage::Overusing;
        }
        QVERIFY(overuse);
        QVERIFY2(highest <= 1'100'000, qPrintable(QString::number(highest)));
    }

    // A line with a deep queue (64 kB at 1 Mbit/s: half a second) loses nothing while it fills:
    // the rising delay alone must bring the rate down, early enough that the queue stays short,
    // and then hold it below the line with headroom. Also started at the ceiling, as a viewer
    // asking for the high quality at once has it.
    void deepQueueStaysShortOnceSettled_data()
    {
        QTest::addColumn<int>("startBps");
        QTest::newRow("started low") << 300'000;
        QTest::newRow("started at the ceiling") << 2'200'000;
    }

    void deepQueueStaysShortOnceSettled()
    {
        QFETCH(int, startBps);
        const Link deep{.capacityBps = 1e6, .queueUs = 512'000};
        BandwidthEstimator estimator(limits(startBps, 2'200'000));
        LinkSimulation link(estimator);
        link.run(deep, 5);
        link.takeWorstQueueUs();
        std::vector<qint64> queues;
        double sum = 0;
        for (int i = 0; i < 250; ++i) {
            link.run(deep, 0.1);
            sum += estimator.targetBps();
            queues.push_back(link.takeWorstQueueUs());
        }
        std::sort(queues.begin(), queues.end());
        const qint64 p95 = queues[queues.size() * 95 / 100];
        const double mean = sum / 250;
        QVERIFY2(p95 <= 100'000, qPrintable(QStringLiteral("queue p95 %1 us").arg(p95)));
        // Not riding the line's rate: an encoder's bursts above the estimate need the headroom.
        QVERIFY2(mean <= 920'000 && mean >= 600'000, qPrintable(QString::number(mean)));
    }

    // Sent far above a 1 Mbit/s line, most of it lost in the queue: the estimate falls to what
    // got through, not below it, so the picture does not collapse for half a minute.
    void overshootFallsToWhatGotThrough()
    {
        BandwidthEstimator estimator(limits(2'500'000, 2'500'000));
        LinkSimulation link(estimator);
        int lowest = estimator.targetBps();
        for (int i = 0; i < 30; ++i) {
            link.run({1e6, 0}, 0.1);
            lowest = qMin(lowest, estimator.targetBps());
        }
        QVERIFY2(lowest >= 600'000, qPrintable(QString::number(lowest)));
        QVERIFY2(estimator.targetBps() <= 1'000'000, qPrintable(QString::number(estimator.targetBps())));
    }

    // A link that turns lossy under a session at full rate (a phone moving away from the access
    // point): the estimate, and with it the picture, stays at the top for as long as the loss
    // stays at that level; loss growing beyond it is congestion again.
    void randomLossKeepsTheTopStepUntilTheLossGrows()
    {
        constexpr int ceiling = 2'200'000;
        const VideoEncoderSettings high{1.0, 24, 2200};
        BandwidthEstimator estimator(limits(300'000, ceiling));
        LinkSimulation link(estimator);
        link.run({}, 5);
        QCOMPARE(estimator.targetBps(), ceiling);
        const Link lossy{.randomLoss = 0.1};
        VideoLadder ladder;
        for (int report = 0; report < 300; ++report) {
            link.run(lossy, 0.1);
            QVERIFY2(estimator.targetBps() >= ceiling * 0.95,
                     qPrintable(QStringLiteral("report %1: %2").arg(report).arg(estimator.targetBps())));
            ladder.adapt(high, QSize(1280, 720), 24, estimator.targetBps());
            QCOMPARE(ladder.level(), 0);
        }
        QVERIFY(estimator.inherentLoss() && qAbs(*estimator.inherentLoss() - 0.1) < 0.03);

        link.run({.randomLoss = 0.3}, 3);
        QVERIFY2(estimator.targetBps() < ceiling * 0.8, qPrintable(QString::number(estimator.targetBps())));
    }

    void recoversWhenTheLinkDoes()
    {
        BandwidthEstimator estimator(limits(300'000, 2'000'000));
        LinkSimulation link(estimator);
        link.run({1e6, 0}, 10);
        QVERIFY(estimator.targetBps() < 1'000'000);
        link.run({100e6, 0}, 20);
        QVERIFY2(estimator.targetBps() > 1'500'000, qPrintable(QString::number(estimator.targetBps())));
    }

    void ceilingLowersTheEstimateAtOnce()
    {
        BandwidthEstimator estimator(limits(300'000, 2'000'000));
        LinkSimulation link(estimator);
        link.run({100e6, 0}, 5);
        QCOMPARE(estimator.targetBps(), 2'000'000);
        estimator.setMaxBitrate(500'000);
        QCOMPARE(estimator.targetBps(), 500'000);
    }

    // A viewer asking for more after a congested spell: the old ceiling held the estimate, not
    // the path, so it climbs within seconds instead of at the cautious 8 % a second.
    void raisedCeilingIsReachedQuickly()
    {
        BandwidthEstimator estimator(limits(300'000, 2'000'000));
        LinkSimulation link(estimator);
        link.run({1e6, 0}, 10);
        estimator.setMaxBitrate(400'000);
        link.run({100e6, 0}, 2);
        QCOMPARE(estimator.targetBps(), 400'000);
        estimator.setMaxBitrate(2'000'000);
        link.run({100e6, 0}, 4);
        QCOMPARE(estimator.targetBps(), 2'000'000);
    }

    // The RTP session hands one feedback message to every sender; sequence numbers wrap at 16 bits.
    void sameAnswerForRepeatedFeedbackAndWrappedSequenceNumbers_data()
    {
        QTest::addColumn<bool>("twice");
        QTest::addColumn<int>("firstSequence");
        QTest::newRow("each feedback delivered twice") << true << 0;
        QTest::newRow("sequence numbers wrap") << false << 65'000;
    }

    void sameAnswerForRepeatedFeedbackAndWrappedSequenceNumbers()
    {
        QFETCH(bool, twice);
        QFETCH(int, firstSequence);
        for (const Link& path : {Link{1e6, 0}, Link{100e6, 8}}) {
            BandwidthEstimator plain(limits(300'000, 2'000'000)), varied(limits(300'000, 2'000'000));
            LinkSimulation(plain).run(path, 8);
            LinkSimulation(varied, quint16(firstSequence)).run(path, 8, twice);
            QCOMPARE(varied.targetBps(), plain.targetBps());
            QCOMPARE(varied.lossFraction(), plain.lossFraction());
        }
    }

    void ladderStepsThePictureDownForLowRates_data()
    {
        QTest::addColumn<double>("scale"); // requested
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("kbps");
        QTest::addColumn<int>("estimate"); // bit/s, -1: none
        QTest::addColumn<double>("wantScale");
        QTest::addColumn<int>("wantFps");
        QTest::addColumn<int>("wantKbps");
        // A 1280x720 source at 24 frames/s.
        QTest::newRow("no estimate yet") << 1.0 << 24 << 2200 << -1 << 1.0 << 24 << 2200;
        QTest::newRow("estimate above the request") << 1.0 << 24 << 2200 << 5'000'000 << 1.0 << 24 << 2200;
        QTest::newRow("900 kbit/s: smaller picture") << 1.0 << 24 << 2200 << 900'000 << 1.5 << 24 << 727;
        QTest::newRow("150 kbit/s: smaller and slower") << 1.0 << 24 << 2200 << 150'000 << 3.0 << 15 << 122;
        QTest::newRow("requested low preset stays as asked") << 2.0 << 15 << 350 << 5'000'000 << 2.0 << 15 << 350;
        QTest::newRow("low preset on a poor link") << 2.0 << 15 << 350 << 120'000 << 3.0 << 15 << 97;
    }

    void ladderStepsThePictureDownForLowRates()
    {
        QFETCH(double, scale);
        QFETCH(int, fps);
        QFETCH(int, kbps);
        QFETCH(int, estimate);
        QFETCH(double, wantScale);
        QFETCH(int, wantFps);
        QFETCH(int, wantKbps);
        VideoLadder ladder;
        const auto out = ladder.adapt({scale, fps, kbps}, QSize(1280, 720), 24,
                                      estimate < 0 ? std::nullopt : std::optional<int>(estimate));
        QCOMPARE(out.scale, wantScale);
        QCOMPARE(out.fps, wantFps);
        QCOMPARE(out.bitrateKbps, wantKbps);
    }

    void ladderStepsUpOnlyWithHeadroomAndSimilarEstimatesShareSettings()
    {
        const VideoEncoderSettings high{1.0, 24, 2200};
        VideoLadder ladder;
        const auto adapt = [&](int bps) { return ladder.adapt(high, QSize(1280, 720), 24, bps).scale; };
        QCOMPARE(adapt(400'000), 2.0);
        QCOMPARE(adapt(700'000), 2.0); // would fit 1.5 but without headroom
        QCOMPARE(adapt(900'000), 1.5);
        QCOMPARE(adapt(3'000'000), 1.0);

        VideoLadder a, b;
        QCOMPARE(a.adapt(high, QSize(1280, 720), 24, 600'000), b.adapt(high, QSize(1280, 720), 24, 650'000));
        QVERIFY(!(a.adapt(high, QSize(1280, 720), 24, 600'000) == b.adapt(high, QSize(1280, 720), 24, 1'200'000)));
    }
};

QTEST_GUILESS_MAIN(BandwidthEstimatorTest)
#include "bandwidth_estimator_test.moc"
