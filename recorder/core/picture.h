#pragma once

#include <cstdint>
#include <vector>

namespace nidora::recorder {

// A decoded picture: 32-bit BGRA, rows of 4 × width bytes.
struct BgraPicture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Largest picture the recorder decodes; a PNG header may claim any size.
inline constexpr int maxPictureSide = 8192;
inline constexpr std::int64_t maxPicturePixels = std::int64_t(7680) * 4320;

inline bool acceptablePictureSize(std::int64_t width, std::int64_t height)
{
    return width >= 2 && height >= 2 && width <= maxPictureSide && height <= maxPictureSide
        && width * height <= maxPicturePixels;
}

} // namespace nidora::recorder
