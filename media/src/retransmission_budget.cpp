/*
 * Decides whether a requested retransmission may go out. allow() first forgets resends that have
 * aged out and refuses a packet still on the list, then takes a token from a bucket that the
 * bandwidth estimate refills.
 */
#include "retransmission_budget.h"

#include <algorithm>

namespace nidora::media {

namespace {

// What may go out at once after a quiet spell: a key frame's worth of repairs, not a second's.
constexpr double kBurstSeconds = 0.2;

} // namespace

void RetransmissionBudget::setEstimateBps(int bps)
{
    std::lock_guard lock(mutex);
    estimateBps = bps;
}

bool RetransmissionBudget::allow(quint32 ssrc, quint16 sequence, qint64 nowMs)
{
    std::lock_guard lock(mutex);
    // The order matters: a repeated request is refused before it can use up a token.
    if (resentLately(ssrc, sequence, nowMs) || !takeToken(nowMs))
        return false;
    recent.push_back({nowMs, {ssrc, sequence}});
    return true;
}

bool RetransmissionBudget::resentLately(quint32 ssrc, quint16 sequence, qint64 nowMs)
{
    while (!recent.empty() && recent.front().first <= nowMs - kResendIntervalMs)
        recent.pop_front();
    const std::pair<quint32, quint16> key{ssrc, sequence};
    return std::any_of(recent.begin(), recent.end(), [&key](const auto& r) { return r.second == key; });
}

bool RetransmissionBudget::takeToken(qint64 nowMs)
{
    if (!estimateBps)
        return true;
    const double perSecond = *estimateBps * kEstimateShare / (8.0 * kTypicalPacketBytes);
    const double elapsedS = refilledMs ? double(std::max<qint64>(0, nowMs - *refilledMs)) / 1000.0 : kBurstSeconds;
    refilledMs = nowMs;
    // At 2,400,000 bps, perSecond is 62.5 and the cap 12.5 tokens, which the first call fills. The
    // cap stays at least 1, or a low estimate could block resends for good.
    tokens = std::min(std::max(1.0, perSecond * kBurstSeconds), tokens + perSecond * elapsedS);
    if (tokens < 1)
        return false;
    tokens -= 1;
    return true;
}

} // namespace nidora::media
