#pragma once

#include <cstdint>

namespace nidora::recorder {

// Media time is counted in 100-ns units, audio in 48 kHz mono samples.
inline constexpr std::int64_t ticksPerSecond = 10'000'000;
inline constexpr std::int64_t audioRate = 48'000;
inline constexpr double defaultFps = 8;

// The frame rate a recording uses: 1 … 30; not a number gives the default.
double clampFps(double fps);
// 10,000,000 / fps, truncated.
std::int64_t frameDuration(double fps);
// Time and duration of audio samples, integer arithmetic.
std::int64_t audioTicks(std::int64_t samples);
// Samples that cover the video written so far.
std::int64_t audioSamplesForVideo(std::int64_t videoFrames, std::int64_t frameDuration);

} // namespace nidora::recorder
