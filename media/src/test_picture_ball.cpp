/*
 * Paints a filled disc into an I420 frame at a place computed from the stream time alone. No state
 * is kept between calls, so equal times and sizes give the same picture, and erasing the previous
 * ball is left to the caller.
 */
#include "test_picture_ball.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace nidora::media {

namespace {

// With periods of 4 and 3 seconds the whole path repeats every 12 seconds.
constexpr double horizontalPeriodS = 4.0;
constexpr double verticalPeriodS = 3.0;

int radiusFor(int width, int height)
{
    // A 720-line landscape frame gives 30; below 240 the minimum of 10 applies.
    return std::max(10, std::min(width, height) / 24);
}

// One row of a filled disc: [from, to) of `row` set to `value`.
void span(std::uint8_t* row, int from, int to, std::uint8_t value)
{
    if (to > from)
        std::memset(row + from, value, std::size_t(to - from));
}

} // namespace

BallColour ballColourOf(std::uint32_t argb)
{
    const int r = int((argb >> 16) & 0xff);
    const int g = int((argb >> 8) & 0xff);
    const int b = int(argb & 0xff);
    // Coefficients are scaled by 256 and 128 rounds the shift. White gives luma 56228 >> 8 = 219,
    // plus 16 is 235.
    return {std::uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
            std::uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
            std::uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

void paintTestPictureBall(const I420Planes& frame, double seconds, BallColour colour)
{
    const int radius = radiusFor(frame.width, frame.height);
    if (frame.width < 2 * radius || frame.height < 2 * radius)
        return;
    const double turn = 2 * std::numbers::pi * seconds;
    // The sine term runs from 0 to 1, so the centre stays a radius away from both edges: at time
    // 0, width 1280 and radius 30 give 640.
    const int centreX = radius + int(std::lround((frame.width - 2 * radius) * (0.5 + 0.5 * std::sin(turn / horizontalPeriodS))));
    const int centreY = radius + int(std::lround((frame.height - 2 * radius) * (0.5 + 0.5 * std::cos(turn / verticalPeriodS))));
    for (int dy = -radius; dy < radius; ++dy) {
        const int row = centreY + dy;
        if (row < 0 || row >= frame.height)
            continue;
        // Measuring at the pixel's middle keeps the root's argument positive at the top and bottom
        // rows.
        const double middle = dy + 0.5; // of the pixel row
        const int half = int(std::lround(std::sqrt(double(radius * radius) - middle * middle)));
        const int from = std::max(0, centreX - half);
        const int to = std::min(frame.width, centreX + half);
        span(frame.y + row * frame.yStride, from, to, colour.y);
        // Chroma has half the resolution, so one row serves two luma rows. The span rounds
        // outward: 101 to 151 becomes 50 to 76.
        if (row % 2 == 0) {
            span(frame.u + (row / 2) * frame.uvStride, from / 2, (to + 1) / 2, colour.u);
            span(frame.v + (row / 2) * frame.uvStride, from / 2, (to + 1) / 2, colour.v);
        }
    }
}

} // namespace nidora::media
