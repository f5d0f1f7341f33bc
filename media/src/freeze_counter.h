#pragma once

#include <QtGlobal>

#include <algorithm>
#include <optional>

namespace nidora::media {

// Counts freezes of a received picture the way browsers report them: a gap between two frames
// longer than three average frame intervals, and longer than the average plus 150 ms.
class FreezeCounter {
public:
    void frameAt(qint64 ms)
    {
        if (last) {
            const double gap = double(ms - *last);
            if (averageMs > 0 && gap > std::max(3 * averageMs, averageMs + 150)) {
                ++freezes;
                frozenMs += qint64(gap);
            } else {
                // The average follows ordinary intervals only, so one freeze does not mask the next.
                averageMs = averageMs > 0 ? averageMs * 0.9 + gap * 0.1 : gap;
            }
        }
        last = ms;
    }
    quint64 count() const { return freezes; }
    qint64 totalMs() const { return frozenMs; }

private:
    std::optional<qint64> last;
    double averageMs = 0;
    quint64 freezes = 0;
    qint64 frozenMs = 0;
};

} // namespace nidora::media
