/*
 * Converts frame rates and sample counts to 100-ns ticks and back; sample conversions multiply
 * before dividing, so they truncate once.
 */
#include "core/media_timing.h"

#include <algorithm>
#include <cmath>

namespace nidora::recorder {

double clampFps(double fps)
{
    if (std::isnan(fps))
        return defaultFps;
    return std::clamp(fps, 1.0, 30.0);
}

std::int64_t frameDuration(double fps)
{
    return static_cast<std::int64_t>(static_cast<double>(ticksPerSecond) / clampFps(fps));
}

std::int64_t audioTicks(std::int64_t samples)
{
    return samples * ticksPerSecond / audioRate;
}

std::int64_t audioSamplesForVideo(std::int64_t videoFrames, std::int64_t frameDuration)
{
    // Thirty frames of 333,333 ticks give 47,999 samples, because the frame duration was itself
    // truncated.
    return videoFrames * frameDuration * audioRate / ticksPerSecond;
}

} // namespace nidora::recorder
