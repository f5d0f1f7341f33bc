/*
 * Fits a sender's picture to a bandwidth estimate: the estimate becomes a bitrate, and the bitrate
 * picks a rung of extra scaling and frame-rate limit. The rung is kept between calls, so moving
 * down is immediate while moving up needs 30 % to spare. Without an estimate the rung resets and
 * the request passes through unchanged.
 */
#include "video_ladder.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nidora::media {

namespace {

struct Rung {
    double scale; // on top of the requested one
    int maxFps;   // 0: as requested
};
constexpr std::array<Rung, 6> kRungs{{{1, 0}, {1.5, 0}, {2, 0}, {2, 15}, {3, 15}, {4, 10}}};
constexpr double kBitsPerPixel = 0.05; // below this H.264 at these sizes turns to mush
constexpr double kStepUpHeadroom = 1.3;
constexpr int kLowestStepBps = 50'000;
constexpr double kStepRatio = 1.25;

// The largest bitrate step at or below `bps`.
int stepDown(int bps)
{
    // Steps are 50,000 times powers of 1.25: 100,000 gives 97,656, and anything under 62,500 gives
    // 50,000.
    double step = kLowestStepBps;
    while (step * kStepRatio <= bps)
        step *= kStepRatio;
    return int(std::lround(step));
}

} // namespace

VideoEncoderSettings VideoLadder::adapt(const VideoEncoderSettings& requested, QSize sourceSize, int sourceFps,
                                        std::optional<int> estimateBps)
{
    if (!estimateBps) {
        current = 0;
        return requested;
    }
    const double baseScale = std::max(1.0, requested.scale);
    const int baseFps = requested.fps > 0 ? std::min(requested.fps, sourceFps) : sourceFps;
    const QSize baseSize(int(sourceSize.width() / baseScale), int(sourceSize.height() / baseScale));
    const int requestedBps =
        requested.bitrateKbps > 0 ? requested.bitrateKbps * 1000 : defaultBitrateKbps(baseSize) * 1000;
    const int bps = *estimateBps >= requestedBps ? requestedBps : stepDown(*estimateBps);
    const auto fpsOf = [&](const Rung& r) { return r.maxFps > 0 ? std::min(baseFps, r.maxFps) : baseFps; };
    // For 1280×720 at 30 fps, rung 0 needs 1,382,400 bit/s, rung 1 614,400 and rung 3 172,800.
    const auto needs = [&](int i) {
        const Rung& r = kRungs[size_t(i)];
        const double pixels = double(baseSize.width()) * baseSize.height() / (r.scale * r.scale);
        return pixels * fpsOf(r) * kBitsPerPixel;
    };
    const int last = int(kRungs.size()) - 1;
    int fits = 0;
    // The search stops at the last rung even if that one needs more than bps.
    while (fits < last && needs(fits) > bps)
        ++fits;
    if (fits > current)
        current = fits;
    // In the same example, returning from rung 1 to rung 0 takes 1,797,120 bit/s.
    while (current > 0 && needs(current - 1) * kStepUpHeadroom <= bps)
        --current;
    const Rung& rung = kRungs[size_t(current)];
    VideoEncoderSettings out;
    out.scale = baseScale * rung.scale;
    out.fps = rung.maxFps > 0 || requested.fps > 0 ? fpsOf(rung) : 0;
    out.bitrateKbps = bps == requestedBps ? requested.bitrateKbps : std::max(16, bps / 1000);
    return out;
}

} // namespace nidora::media
