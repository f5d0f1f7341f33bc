#pragma once

#include <QtGlobal>

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace nidora::media {

// Which retransmission requests the sender serves. A receiver waiting on a lost packet asks
// again every round trip; on an overflowing line the answers are lost as well, and serving every
// request multiplies the traffic into the very line that drops it. So a packet goes out again at
// most once per `kResendIntervalMs`, and retransmissions together stay within a share of the
// bandwidth estimate. No limit on the rate before there is an estimate. Thread-safe: requests
// come on a streaming thread, the estimate from the main thread.
class RetransmissionBudget {
public:
    static constexpr qint64 kResendIntervalMs = 10;
    static constexpr double kEstimateShare = 0.25;
    static constexpr int kTypicalPacketBytes = 1200;

    void setEstimateBps(int bps);
    // Whether to serve a request for `sequence` of `ssrc` now; a served one is counted.
    bool allow(quint32 ssrc, quint16 sequence, qint64 nowMs);

private:
    bool resentLately(quint32 ssrc, quint16 sequence, qint64 nowMs);
    bool takeToken(qint64 nowMs);

    std::mutex mutex;
    std::optional<int> estimateBps;
    double tokens = 0; // packets that may go out now
    std::optional<qint64> refilledMs;
    std::deque<std::pair<qint64, std::pair<quint32, quint16>>> recent; // (ms, (ssrc, sequence))
};

} // namespace nidora::media
