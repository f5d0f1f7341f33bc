#pragma once

#include "models/video_quality.h"

#include <QVariantMap>

namespace nidora {

// Capture size, frame rate and sender limits of one video quality.
struct VideoPreset
{
    int width;
    int height;
    int frameRate;
    int maxBitrate; // bit/s
};

// The one table of video qualities: capture constraints, sender encodings and the capture a
// station returns to after recording all read it.
namespace VideoPresets {

const VideoPreset& of(VideoQuality quality);
// "width", "height" and "frameRate" of the preset, as a track's applyConstraints takes them.
QVariantMap captureSize(VideoQuality quality);

} // namespace VideoPresets

} // namespace nidora
