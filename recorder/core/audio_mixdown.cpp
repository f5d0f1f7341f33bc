/*
 * Brings captured sound to mono 16-bit samples at 48 kHz and tests whether it can be heard. The
 * functions share no state. Mixing down ignores the packet's rate and silent flag, so the caller
 * has to act on those.
 */
#include "core/audio_mixdown.h"

#include "core/media_timing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nidora::recorder {

std::vector<std::int16_t> mixDownToMono(const LoopbackPacket& packet)
{
    // A channel count of zero or less is treated as one, which also keeps the divisions below
    // defined.
    const int channels = std::max(packet.channels, 1);
    const std::size_t sampleBytes = packet.format == SampleFormat::float32 ? 4 : 2;
    // 480 stereo float frames need 3,840 bytes; surplus data is ignored.
    if (packet.format == SampleFormat::unsupported || packet.data.size() < packet.frames * channels * sampleBytes)
        return {};
    std::vector<std::int16_t> mono(packet.frames);
    const std::uint8_t* data = packet.data.data();
    for (std::size_t frame = 0; frame < packet.frames; ++frame) {
        if (packet.format == SampleFormat::int16) {
            int sum = 0;
            for (int c = 0; c < channels; ++c) {
                std::int16_t sample;
                // Copied bytewise because the byte buffer promises no alignment for samples.
                std::memcpy(&sample, data + (frame * channels + c) * 2, 2);
                sum += sample;
            }
            mono[frame] = std::int16_t(sum / channels);
        } else {
            double sum = 0;
            for (int c = 0; c < channels; ++c) {
                float sample;
                std::memcpy(&sample, data + (frame * channels + c) * 4, 4);
                // NaN and infinity count as silence, so one bad sample cannot spoil the frame's
                // mean.
                sum += std::isfinite(sample) ? sample : 0.0f;
            }
            const double mean = std::clamp(sum / channels, -1.0, 1.0);
            mono[frame] = std::int16_t(std::lround(mean * 32767));
        }
    }
    return mono;
}

std::vector<std::int16_t> resampleTo48k(const std::vector<std::int16_t>& samples, int rate)
{
    if (rate <= 0 || rate == audioRate || samples.empty())
        return samples;
    const std::size_t n = samples.size();
    // 441 samples at 44,100 Hz become 480.
    const auto count = std::max<long long>(1, std::llround(double(n) * audioRate / rate));
    std::vector<std::int16_t> out(std::size_t(count), 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Position in the input: at 44,100 Hz, output sample 1 lies at 0.91875, between inputs 0
        // and 1.
        const double p = double(i) * rate / audioRate;
        const std::size_t k = std::min(std::size_t(p), n - 1);
        const double a = samples[k];
        // Past the last sample there is no neighbour, so the last value is held.
        const double b = samples[std::min(k + 1, n - 1)];
        out[i] = std::int16_t(std::lround(a + (b - a) * (p - double(k))));
    }
    return out;
}

bool isAudible(const std::vector<std::int16_t>& samples)
{
    return std::any_of(samples.begin(), samples.end(), [](std::int16_t s) { return s > 180 || s < -180; });
}

} // namespace nidora::recorder
