#pragma once

#include <QtGlobal>

#include <optional>

namespace nidora::media {

// How long a receive jitter buffer holds video for repairs. On a clean path: the configured base
// (tens of ms on a LAN). Once packets go missing: long enough for the gap to show, a
// retransmission request to reach the sender and the copy to come back, twice (one retry), plus
// a margin; more while
// repairs still arrive after the buffer gave up on them. Back to the base, gradually, after a
// quiet spell. Plain arithmetic over the jitter buffer's counters: no clock of its own.
class RepairLatency {
public:
    // Cumulative counters of one jitter buffer, read at `nowMs`.
    struct Sample {
        qint64 nowMs = 0;
        quint64 lost = 0;     // given up on
        quint64 late = 0;     // arrived after being given up on
        quint64 requests = 0; // retransmissions asked for
        int repairRttMs = 0;  // request to arrival of the copy, 0 when none came yet
    };

    explicit RepairLatency(int baseMs, int maxMs = 500);

    // The latency to use from now on, ms.
    int update(const Sample& sample);
    int latencyMs() const { return current; }

private:
    int base;
    int ceiling;
    int current;
    int extraMs = 0; // added for repairs that came too late
    int rttMs = 0;
    std::optional<Sample> previous;
    std::optional<qint64> lastTroubleMs;
};

} // namespace nidora::media
