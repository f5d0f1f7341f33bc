#include "bandwidth_estimator.h"

#include <algorithm>
#include <cmath>

namespace nidora::media {

namespace {

constexpr qint64 kBurstUs = 5'000;          // packets sent this close together form one group
constexpr size_t kTrendWindow = 20;         // groups in the delay trend
constexpr double kSmoothing = 0.9;
constexpr double kTrendGain = 4.0;
constexpr int kMaxDeltasCounted = 60;
constexpr double kOveruseMs = 10.0;         // a trend over the threshold this long is overuse
constexpr qint64 kLossWindowMs = 1'000;
constexpr qint64 kReceivedWindowUs = 500'000;
constexpr int kFewestForLoss = 10;
constexpr double kHighLoss = 0.10;
constexpr double kLowLoss = 0.02;
constexpr qint64 kLossCutEveryMs = 300;
constexpr double kDecreaseFactor = 0.85;
constexpr double kGrowthBeforeCongestion = 2.0; // per second
constexpr double kGrowthAfterCongestion = 1.08; // per second
constexpr double kUsedShare = 0.6;
// After congestion the estimate stays this far below the line's rate for a while, then probes
// again (the path may have grown).
constexpr double kLineHeadroom = 0.9;
constexpr qint64 kBelowLineForMs = 10'000;
constexpr double kLineSmoothing = 0.3; // weight of the latest congestion in the line's rate
// A rise of the rate this recent may have caused what the loss window shows (the window plus the
// time its feedback takes).
constexpr qint64 kRiseMemoryMs = 2'000;
constexpr double kRiseFactor = 1.05;
// Loss above the path's own by more than this (plus the window's noise) is ours.
constexpr double kLossMargin = 0.03;
// No path loses this much by itself for long: beyond it the loss counts as congestion.
constexpr double kInherentLossBound = 0.25;
constexpr qint64 kForgetInherentAfterMs = 5'000; // of a clean path
constexpr double kInherentFollowMs = 5'000;

// Slope of y over x by least squares; 0 when x does not vary.
double slopeOf(const std::deque<std::pair<double, double>>& points)
{
    double sx = 0, sy = 0;
    for (const auto& [x, y] : points) {
        sx += x;
        sy += y;
    }
    const double n = double(points.size());
    const double mx = sx / n, my = sy / n;
    double num = 0, den = 0;
    for (const auto& [x, y] : points) {
        num += (x - mx) * (y - my);
        den += (x - mx) * (x - mx);
    }
    return den == 0 ? 0 : num / den;
}

} // namespace

BandwidthEstimator::BandwidthEstimator(Limits l) : limits(l), rate(std::clamp(l.startBps, l.minBps, l.maxBps)) {}

void BandwidthEstimator::setMaxBitrate(int bps)
{
    // An estimate held at the old ceiling was limited by the request, not by the path: it may
    // grow quickly again, as at the start.
    if (bps > limits.maxBps && rate >= limits.maxBps)
        congestionSeen = false;
    limits.maxBps = std::max(limits.minBps, bps);
    rate = std::min(rate, limits.maxBps);
}

void BandwidthEstimator::onFeedback(const std::vector<TransportPacket>& packets, qint64 nowMs)
{
    latestFeedbackMs = nowMs;
    std::vector<std::pair<qint64, const TransportPacket*>> fresh;
    for (const TransportPacket& p : packets) {
        qint64 unwrapped = p.sequence;
        if (highestSequence)
            unwrapped = *highestSequence + qint16(quint16(p.sequence - quint16(*highestSequence)));
        if (!highestSequence || unwrapped > *highestSequence)
            fresh.emplace_back(unwrapped, &p);
    }
    std::sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    fresh.erase(std::unique(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                fresh.end());
    for (const auto& [unwrapped, p] : fresh) {
        outcomes.emplace_back(nowMs, !p->arrivedUs.has_value());
        if (p->arrivedUs) {
            arrivals.push_back({*p->arrivedUs, p->bytes});
            addArrival(*p);
        }
        highestSequence = unwrapped;
    }
    dropOldSamples();
    adjustRate(nowMs);
}

void BandwidthEstimator::addArrival(const TransportPacket& packet)
{
    const qint64 arrived = *packet.arrivedUs;
    if (current && packet.sentUs - current->firstSentUs <= kBurstUs) {
        current->lastSentUs = std::max(current->lastSentUs, packet.sentUs);
        current->lastArrivedUs = std::max(current->lastArrivedUs, arrived);
        return;
    }
    if (current)
        completeGroup(*current);
    current = Group{packet.sentUs, packet.sentUs, arrived};
}

void BandwidthEstimator::completeGroup(const Group& group)
{
    if (previous) {
        const qint64 sendDelta = group.lastSentUs - previous->lastSentUs;
        const qint64 arrivalDelta = group.lastArrivedUs - previous->lastArrivedUs;
        if (arrivalDelta < 0 || sendDelta < 0)
            return; // reordered on the way: no delay information
        updateTrend(double(arrivalDelta - sendDelta) / 1000.0, group.lastArrivedUs / 1000);
    }
    previous = group;
}

void BandwidthEstimator::updateTrend(double delayVariationMs, qint64 arrivalMs)
{
    deltas = std::min(deltas + 1, 1000);
    accumulatedMs += delayVariationMs;
    smoothedMs = kSmoothing * smoothedMs + (1 - kSmoothing) * accumulatedMs;
    if (!firstArrivalMs)
        firstArrivalMs = arrivalMs;
    trendWindow.emplace_back(double(arrivalMs - *firstArrivalMs), smoothedMs);
    if (trendWindow.size() > kTrendWindow)
        trendWindow.pop_front();
    if (trendWindow.size() < kTrendWindow)
        return;
    const double trend = slopeOf(trendWindow) * std::min(deltas, kMaxDeltasCounted) * kTrendGain;
    if (trend > threshold) {
        if (overuseSinceMs < 0)
            overuseSinceMs = double(arrivalMs);
        ++overuseCount;
        if (arrivalMs - overuseSinceMs >= kOveruseMs && overuseCount > 1 && trend >= previousTrend) {
            detector = Usage::Overusing;
            overuseSinceMs = -1;
            overuseCount = 0;
        }
    } else {
        overuseSinceMs = -1;
        overuseCount = 0;
        detector = trend < -threshold ? Usage::Underusing : Usage::Normal;
    }
    previousTrend = trend;
    updateThreshold(trend, arrivalMs);
}

void BandwidthEstimator::updateThreshold(double trend, qint64 arrivalMs)
{
    // The threshold follows the trend slowly, so a path whose delay always wobbles (Wi-Fi) does
    // not read as congested, while a sudden rise still does.
    const qint64 last = lastThresholdUpdateMs.value_or(arrivalMs);
    lastThresholdUpdateMs = arrivalMs;
    const double magnitude = std::abs(trend);
    if (magnitude > threshold + 15)
        return;
    const double k = magnitude < threshold ? 0.039 : 0.0087;
    const double dt = double(std::min<qint64>(arrivalMs - last, 100));
    threshold = std::clamp(threshold + k * (magnitude - threshold) * dt, 6.0, 600.0);
}

void BandwidthEstimator::adjustRate(qint64 nowMs)
{
    const qint64 elapsedMs = lastAdjustMs ? std::max<qint64>(0, nowMs - *lastAdjustMs) : 0;
    lastAdjustMs = nowMs;
    rateHistory.emplace_back(nowMs, rate);
    while (rateHistory.size() > 1 && rateHistory[1].first <= nowMs - kRiseMemoryMs)
        rateHistory.pop_front();
    const double loss = lossFraction();
    const bool lossIsOurs = lossIsCongestion(loss, nowMs, elapsedMs);
    const int received = receivedBps();
    double next = rate;
    if (lossIsOurs && loss > kHighLoss) {
        if (!lastLossCutMs || nowMs - *lastLossCutMs >= kLossCutEveryMs) {
            // In proportion to what the path would not have lost by itself. Not below what got
            // through: loss from an overflowing queue stays in the window for a while after the
            // rate came down, and cutting on it again would empty the link.
            const double excess = loss - pathLoss.value_or(0);
            next = std::max(rate * (1 - 0.5 * excess), std::min<double>(rate, kDecreaseFactor * received));
            lastLossCutMs = nowMs;
            noteCongestion(received, nowMs);
        }
    } else if (detector == Usage::Overusing) {
        if (received > 0)
            next = std::min<double>(rate, kDecreaseFactor * received);
        noteCongestion(received, nowMs);
    } else if (detector == Usage::Normal && !lossIsOurs) {
        next = std::max<double>(rate, grownRate(elapsedMs, received, nowMs));
    }
    rate = std::clamp(int(std::lround(next)), limits.minBps, limits.maxBps);
}

void BandwidthEstimator::noteCongestion(int receivedBps, qint64 nowMs)
{
    congestionSeen = true;
    // What an encoder sending far below the estimate got through says nothing about the line.
    // The same feedback delivered again is the same congestion.
    if (receivedBps >= kUsedShare * rate && lastCongestionMs != nowMs)
        lineBps = lineBps ? *lineBps + kLineSmoothing * (receivedBps - *lineBps) : double(receivedBps);
    lastCongestionMs = nowMs;
}

double BandwidthEstimator::grownRate(qint64 elapsedMs, int receivedBps, qint64 nowMs) const
{
    const double growth = congestionSeen ? kGrowthAfterCongestion : kGrowthBeforeCongestion;
    double grown = rate * std::pow(growth, double(elapsedMs) / 1000.0);
    if (congestionSeen && lineBps && lastCongestionMs && nowMs - *lastCongestionMs < kBelowLineForMs)
        grown = std::min(grown, kLineHeadroom * *lineBps);
    // Growth stays within reach of what actually got through, while the sender uses most of the
    // estimate. An encoder sending far less than allowed (a still picture) proves nothing about
    // the path, and must not hold the estimate (and the picture size) down.
    if (receivedBps >= kUsedShare * rate)
        grown = std::min(grown, 1.5 * receivedBps + 10'000);
    return grown;
}

bool BandwidthEstimator::lossIsCongestion(double loss, qint64 nowMs, qint64 elapsedMs)
{
    if (loss < kLowLoss) {
        congestionSeenWhileClean = congestionSeen;
        if (!cleanSinceMs)
            cleanSinceMs = nowMs;
        if (nowMs - *cleanSinceMs >= kForgetInherentAfterMs)
            pathLoss.reset();
        return false;
    }
    cleanSinceMs.reset();
    if (loss > kInherentLossBound)
        return true;
    // One standard deviation of the window's loss, twice: random loss at the path's level
    // stays inside it.
    const double noise = 2 * std::sqrt(loss * (1 - loss) / double(outcomes.size()));
    if (!pathLoss || loss > *pathLoss + kLossMargin + noise) {
        // Loss that began or grew while the rate rose may be ours; at a steady rate it is the
        // path's.
        if (rateRoseSince(nowMs - kRiseMemoryMs))
            return true;
        // If the rate was cut for this loss, the cut was a mistake: it grows back as before.
        if (!pathLoss)
            congestionSeen = congestionSeenWhileClean;
        pathLoss = loss;
        return false;
    }
    *pathLoss += (loss - *pathLoss) * std::min(1.0, double(elapsedMs) / kInherentFollowMs);
    return false;
}

bool BandwidthEstimator::rateRoseSince(qint64 sinceMs) const
{
    // The rate in force at `sinceMs` (the oldest one known, early on) against the highest since.
    int then = rateHistory.front().second;
    int highest = 0;
    for (const auto& [ms, bps] : rateHistory) {
        if (ms <= sinceMs)
            then = bps;
        else
            highest = std::max(highest, bps);
    }
    return highest > then * kRiseFactor;
}

void BandwidthEstimator::dropOldSamples()
{
    while (!outcomes.empty() && outcomes.front().first < latestFeedbackMs - kLossWindowMs)
        outcomes.pop_front();
    if (arrivals.empty())
        return;
    const qint64 newest = std::max_element(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) {
                              return a.arrivedUs < b.arrivedUs;
                          })->arrivedUs;
    while (!arrivals.empty() && arrivals.front().arrivedUs < newest - kReceivedWindowUs)
        arrivals.pop_front();
}

double BandwidthEstimator::lossFraction() const
{
    if (int(outcomes.size()) < kFewestForLoss)
        return 0;
    const auto lost = std::count_if(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.second; });
    return double(lost) / double(outcomes.size());
}

int BandwidthEstimator::receivedBps() const
{
    if (arrivals.size() < 2)
        return 0;
    const auto [first, last] = std::minmax_element(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) {
        return a.arrivedUs < b.arrivedUs;
    });
    const qint64 spanUs = last->arrivedUs - first->arrivedUs;
    if (spanUs < 100'000)
        return 0;
    qint64 bits = 0;
    for (const Arrival& a : arrivals)
        bits += qint64(a.bytes) * 8;
    bits -= qint64(first->bytes) * 8; // the span starts as the first one arrives
    return int(bits * 1'000'000 / spanUs);
}

} // namespace nidora::media
