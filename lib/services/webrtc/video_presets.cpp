#include "services/webrtc/video_presets.h"

namespace nidora::VideoPresets {

const VideoPreset& of(VideoQuality quality)
{
    static const VideoPreset low{640, 360, 15, 350000};
    static const VideoPreset medium{960, 540, 20, 900000};
    static const VideoPreset high{1280, 720, 24, 2200000};
    // Chosen by index, so a value past the end reads as the best preset.
    const int index = static_cast<int>(quality);
    return index >= 2 ? high : index == 1 ? medium : low;
}

QVariantMap captureSize(VideoQuality quality)
{
    const VideoPreset& preset = of(quality);
    return {{QStringLiteral("width"), preset.width},
            {QStringLiteral("height"), preset.height},
            {QStringLiteral("frameRate"), preset.frameRate}};
}

} // namespace nidora::VideoPresets
