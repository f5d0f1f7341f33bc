#include "repair_latency.h"

#include <algorithm>

namespace nidora::media {

namespace {

constexpr int kMarginMs = 20;        // jitter and the request's own scheduling
// A frame's lost last packet shows as a gap only when the next frame begins: up to a frame
// interval (67 ms at 15 frames/s) before it can be asked for.
constexpr int kGapShowsAfterMs = 67;
constexpr int kLateStepMs = 20;      // per update that saw repairs come too late
constexpr int kMaxExtraMs = 200;
constexpr qint64 kQuietMs = 10'000;  // without trouble before shrinking back
constexpr double kShrinkStep = 0.9;  // per update once quiet
constexpr int kUnknownRttMs = 50;    // before the first repair came back

} // namespace

RepairLatency::RepairLatency(int baseMs, int maxMs)
    : base(std::max(0, baseMs)), ceiling(std::max(base, maxMs)), current(base)
{
}

int RepairLatency::update(const Sample& s)
{
    const Sample before = previous.value_or(Sample{}); // counters start with the jitter buffer
    previous = s;
    if (s.repairRttMs > 0)
        rttMs = s.repairRttMs;
    const bool lost = s.lost > before.lost;
    const bool late = s.late > before.late;
    const bool repairing = s.requests > before.requests;
    // Only a repair that came too late says the buffer was too short; a packet given up on with
    // no copy ever arriving (request or copy lost too) would not have been saved by waiting.
    if (late)
        extraMs = std::min(kMaxExtraMs, extraMs + kLateStepMs);
    if (late || lost || repairing)
        lastTroubleMs = s.nowMs;

    if (lastTroubleMs && s.nowMs - *lastTroubleMs < kQuietMs) {
        const int rtt = rttMs > 0 ? rttMs : kUnknownRttMs;
        const int wanted = std::max(base, kGapShowsAfterMs + 2 * rtt + kMarginMs + extraMs);
        // Up at once (repairs need the time now); down gradually, as a shorter buffer only
        // releases what it holds a little earlier, while a longer one pauses the picture.
        current = std::clamp(wanted >= current ? wanted : std::max(wanted, int(current * kShrinkStep)), base, ceiling);
    } else {
        extraMs = 0;
        current = std::max(base, int(current * kShrinkStep));
    }
    return current;
}

} // namespace nidora::media
