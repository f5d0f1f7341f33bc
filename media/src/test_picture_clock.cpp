#include "test_picture_clock.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace nidora::media {

namespace {

constexpr int glyphWidth = 5;
constexpr int glyphHeight = 7;
constexpr int glyphAdvance = glyphWidth + 1;
constexpr int characters = 8; // HH:MM:SS
constexpr int margin = 1; // box around the text, in glyph cells
constexpr std::uint8_t textLuma = 235;
constexpr std::uint8_t boxLuma = 24;

// 5×7 digits, then the colon; each row's bits from the left.
constexpr std::array<std::array<std::uint8_t, glyphHeight>, 11> glyphs{{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}, // :
}};

void fill(std::uint8_t* plane, int stride, int x, int y, int width, int height, std::uint8_t value)
{
    for (int row = y; row < y + height; ++row)
        std::memset(plane + row * stride + x, value, std::size_t(width));
}

} // namespace

void paintTestPictureClock(const I420Planes& frame, std::tm time)
{
    // About 30 % of the frame's width: inside what a portrait pane keeps of a landscape picture
    // (a third of its width), and still legible in a small pane.
    const int cell = std::max(1, frame.width * 3 / (10 * (characters * glyphAdvance + 2 * margin)));
    const int boxWidth = (characters * glyphAdvance + 2 * margin) * cell;
    const int boxHeight = (glyphHeight + 2 * margin) * cell;
    if (boxWidth > frame.width || boxHeight > frame.height)
        return;
    // Even coordinates, so the chroma under the box lines up with it.
    const int left = ((frame.width - boxWidth) / 2) & ~1;
    const int top = ((frame.height - boxHeight) / 2) & ~1;
    fill(frame.y, frame.yStride, left, top, boxWidth, boxHeight, boxLuma);
    fill(frame.u, frame.uvStride, left / 2, top / 2, boxWidth / 2, boxHeight / 2, 128);
    fill(frame.v, frame.uvStride, left / 2, top / 2, boxWidth / 2, boxHeight / 2, 128);

    const int digits[characters] = {time.tm_hour / 10, time.tm_hour % 10, 10, time.tm_min / 10,
                                    time.tm_min % 10,  10,                time.tm_sec / 10, time.tm_sec % 10};
    for (int i = 0; i < characters; ++i) {
        const auto& glyph = glyphs[std::size_t(std::clamp(digits[i], 0, 10))];
        const int x0 = left + (margin + i * glyphAdvance) * cell;
        for (int row = 0; row < glyphHeight; ++row) {
            for (int column = 0; column < glyphWidth; ++column) {
                if (glyph[std::size_t(row)] & (0x10 >> column))
                    fill(frame.y, frame.yStride, x0 + column * cell, top + (margin + row) * cell, cell, cell, textLuma);
            }
        }
    }
}

} // namespace nidora::media
