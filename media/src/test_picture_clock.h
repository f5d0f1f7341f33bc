#pragma once

#include <cstdint>
#include <ctime>

namespace nidora::media {

// The running clock of the test picture: "HH:MM:SS" in large digits on a dark box in the middle
// of the frame, so a cover-cropped pane still shows a picture that visibly lives. Paints into
// an I420 frame's planes.
struct I420Planes
{
    std::uint8_t* y;
    int yStride;
    std::uint8_t* u;
    std::uint8_t* v;
    int uvStride;
    int width;
    int height;
};

void paintTestPictureClock(const I420Planes& frame, std::tm time);

} // namespace nidora::media
