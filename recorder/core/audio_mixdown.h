#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nidora::recorder {

enum class SampleFormat { float32, int16, unsupported };

// One packet of loopback sound as the output device delivers it: interleaved frames.
struct LoopbackPacket
{
    SampleFormat format = SampleFormat::unsupported;
    int channels = 1;
    int rate = 48'000;
    std::size_t frames = 0;
    bool silent = false; // flagged silent by the device: carries no usable samples
    std::vector<std::uint8_t> data;
};

// Mono 16-bit: integer input is the truncated mean of the channels, float input the mean
// limited to −1 … 1, times 32,767, rounded. Empty for an unsupported format or short data.
std::vector<std::int16_t> mixDownToMono(const LoopbackPacket& packet);
// Linear interpolation to 48 kHz: round(n × 48,000 / rate) samples, at least 1.
std::vector<std::int16_t> resampleTo48k(const std::vector<std::int16_t>& samples, int rate);
// A sample beyond ±180.
bool isAudible(const std::vector<std::int16_t>& samples);

} // namespace nidora::recorder
