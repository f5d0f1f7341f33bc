#pragma once

#include "test_picture_clock.h"

#include <cstdint>

namespace nidora::media {

// The moving ball of the test picture, painted over a plain background that the source fills
// once: drawing only the ball keeps a station with nobody watching nearly idle.
struct BallColour
{
    std::uint8_t y;
    std::uint8_t u;
    std::uint8_t v;
};

// BT.601 studio-range colour of an ARGB value.
BallColour ballColourOf(std::uint32_t argb);

// The ball at `seconds` into the stream: it sweeps the whole frame along a slow Lissajous path.
void paintTestPictureBall(const I420Planes& frame, double seconds, BallColour colour);

} // namespace nidora::media
