/*
 * Rescales BGRA pictures and converts them to NV12 in integer arithmetic. The output is a
 * full-size luma plane followed, at stride × height, by a half-height plane of interleaved U and V
 * bytes, both with rows stride bytes apart. The buffer must be sized by nv12Size with the same
 * stride and height.
 */
#include "core/nv12_converter.h"

#include <algorithm>
#include <cstring>

namespace nidora::recorder {

int nv12Stride(int width)
{
    // 1366 becomes 1376, while 1920 stays 1920.
    return (width + 15) / 16 * 16;
}

std::size_t nv12Size(int stride, int height)
{
    return std::size_t(stride) * std::size_t(height + height / 2);
}

BgraPicture scaleNearest(const BgraPicture& source, int width, int height)
{
    BgraPicture scaled{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    std::vector<int> columns(width);
    // Source columns are worked out once and reused for each row; the 64-bit product cannot
    // overflow.
    for (int x = 0; x < width; ++x)
        columns[x] = std::min(int(std::int64_t(x) * source.width / width), source.width - 1);
    for (int y = 0; y < height; ++y) {
        const int sy = std::min(int(std::int64_t(y) * source.height / height), source.height - 1);
        const auto* from = reinterpret_cast<const std::uint32_t*>(source.pixels.data()) + std::size_t(sy) * source.width;
        auto* to = reinterpret_cast<std::uint32_t*>(scaled.pixels.data()) + std::size_t(y) * width;
        for (int x = 0; x < width; ++x)
            to[x] = from[columns[x]];
    }
    return scaled;
}

void convertToNv12(const BgraPicture& picture, int stride, std::uint8_t* out)
{
    const int width = picture.width;
    const int height = picture.height;
    // Only width bytes of a row are written below, so this clears the padding up to the stride.
    std::memset(out, 0, nv12Size(stride, height));
    const std::uint8_t* pixels = picture.pixels.data();
    const std::size_t rowBytes = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + y * rowBytes;
        std::uint8_t* luma = out + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            const int b = row[4 * x], g = row[4 * x + 1], r = row[4 * x + 2];
            // Black gives 16; white gives (56,100 + 128) >> 8 = 219, plus 16 = 235.
            luma[x] = std::uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        }
    }
    std::uint8_t* chroma = out + std::size_t(height) * stride;
    for (int y = 0; y + 1 < height; y += 2) {
        const std::uint8_t* top = pixels + y * rowBytes;
        const std::uint8_t* bottom = top + rowBytes;
        std::uint8_t* pair = chroma + std::size_t(y / 2) * stride;
        for (int x = 0; x + 1 < width; x += 2) {
            const int i = 4 * x;
            const int b = (top[i] + top[i + 4] + bottom[i] + bottom[i + 4]) / 4;
            const int g = (top[i + 1] + top[i + 5] + bottom[i + 1] + bottom[i + 5]) / 4;
            const int r = (top[i + 2] + top[i + 6] + bottom[i + 2] + bottom[i + 6]) / 4;
            // One U and V pair serves a 2×2 block, from its averaged colour. The weights sum to
            // zero, so greys give 128; pure blue gives U = 240.
            pair[x] = std::uint8_t(((112 * b - 74 * g - 38 * r + 128) >> 8) + 128);
            pair[x + 1] = std::uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }
}

} // namespace nidora::recorder
