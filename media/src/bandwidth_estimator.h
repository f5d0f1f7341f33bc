#pragma once

#include <QtGlobal>

#include <deque>
#include <optional>
#include <vector>

namespace nidora::media {

// One packet as transport-wide feedback reports it: when we sent it (our clock), when the peer
// received it (the peer's clock: only differences between arrivals count) or that it was lost.
struct TransportPacket {
    quint16 sequence = 0; // transport-wide sequence number
    qint64 sentUs = 0;
    std::optional<qint64> arrivedUs; // none: reported lost
    int bytes = 0;
};

// Send-side bandwidth estimate from transport-wide feedback, the way browsers make it. Delay: a
// queue building up on the path shows as a rising trend of one-way delay over groups of packets
// sent together; while it rises the rate drops to 85 % of what the peer got, otherwise it grows
// (fast until the first sign of congestion, then 8 % a second; for a while after congestion only
// up to 90 % of the line's rate it showed, so the queue an encoder's bursts build on the line
// drains instead of standing). Loss: only loss that comes with our own rate counts as
// congestion. Loss that appears while the rate holds steady is the path's own (Wi-Fi, a mobile
// cell): sending less would not lessen it, so it is learnt as inherent, the rate holds and may
// grow while the loss stays at that level. Loss that rises as the rate rises, or above the
// inherent level, or beyond what any path loses by itself, is congestion: over 10 % it cuts the
// rate in proportion to the excess, 2..10 % holds it. Plain arithmetic over the times it is
// given: no clock of its own.
class BandwidthEstimator {
public:
    struct Limits {
        int minBps = 100'000;
        int startBps = 300'000;
        int maxBps = 2'500'000;
    };
    enum class Usage { Normal, Overusing, Underusing };

    explicit BandwidthEstimator(Limits limits);
    BandwidthEstimator() : BandwidthEstimator(Limits{}) {}

    // Packets of one feedback message, in any order; ones already seen are ignored (the same
    // feedback may be delivered more than once). `nowMs`: our clock when it arrived.
    void onFeedback(const std::vector<TransportPacket>& packets, qint64 nowMs);

    // The ceiling moves with what the receiver asked for; the estimate never exceeds it.
    void setMaxBitrate(int bps);

    int targetBps() const { return rate; }
    Usage usage() const { return detector; }
    double lossFraction() const; // over the recent feedback window
    // The loss the path shows by itself, learnt while the rate held; none while the path is clean.
    std::optional<double> inherentLoss() const { return pathLoss; }
    int receivedBps() const;     // what the peer received over the recent window, 0 when unknown

private:
    struct Group {
        qint64 firstSentUs = 0;
        qint64 lastSentUs = 0;
        qint64 lastArrivedUs = 0;
    };
    struct Arrival {
        qint64 arrivedUs;
        int bytes;
    };

    void addArrival(const TransportPacket& packet);
    void completeGroup(const Group& group);
    void updateTrend(double delayVariationMs, qint64 arrivalMs);
    void updateThreshold(double trend, qint64 arrivalMs);
    void adjustRate(qint64 nowMs);
    void noteCongestion(int receivedBps, qint64 nowMs);
    double grownRate(qint64 elapsedMs, int receivedBps, qint64 nowMs) const;
    bool lossIsCongestion(double loss, qint64 nowMs, qint64 elapsedMs);
    bool rateRoseSince(qint64 sinceMs) const;
    void dropOldSamples();

    Limits limits;
    int rate;
    std::optional<qint64> highestSequence; // unwrapped
    std::optional<Group> current;
    std::optional<Group> previous;

    // Trend of the accumulated delay variation over the latest groups (linear regression).
    double accumulatedMs = 0;
    double smoothedMs = 0;
    std::deque<std::pair<double, double>> trendWindow; // (arrival ms, smoothed delay ms)
    std::optional<qint64> firstArrivalMs;
    int deltas = 0;
    double threshold = 12.5;
    std::optional<qint64> lastThresholdUpdateMs;
    double previousTrend = 0;
    double overuseSinceMs = -1;
    int overuseCount = 0;
    Usage detector = Usage::Normal;

    // Recent feedback: packets received (for the received rate) and the share lost.
    std::deque<Arrival> arrivals;
    std::deque<std::pair<qint64, bool>> outcomes; // (feedback time ms, lost)
    qint64 latestFeedbackMs = 0;

    std::optional<qint64> lastAdjustMs;
    std::optional<qint64> lastLossCutMs;
    bool congestionSeen = false;
    // What the peer got through when the path last showed congestion, smoothed: the line's rate.
    std::optional<double> lineBps;
    std::optional<qint64> lastCongestionMs;

    // The path's own loss, and since when the loss stayed low enough to forget it.
    std::optional<double> pathLoss;
    std::optional<qint64> cleanSinceMs;
    bool congestionSeenWhileClean = false;
    std::deque<std::pair<qint64, int>> rateHistory; // (ms, rate) over the recent past
};

} // namespace nidora::media
