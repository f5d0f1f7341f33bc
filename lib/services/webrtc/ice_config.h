#pragma once

#include "models/video_quality.h"

#include <QVariantMap>

namespace nidora {

class SettingsService;

// Capture size, frame rate and sender limits of one video quality.
struct QualityPreset
{
    int width;
    int height;
    int frameRate;
    int maxBitrate; // bit/s
};

// The maps handed to the media engine. Built anew at every call, so a changed configuration
// takes effect at the next peer connection.
namespace IceConfig {

const QualityPreset& preset(VideoQuality quality);

QVariantMap configuration(const SettingsService& settings);
QVariantMap peerConstraints(bool iceRestart = false);
QVariantMap mediaConstraintsBaby(VideoQuality quality);
QVariantMap mediaConstraintsParentMic();

} // namespace IceConfig

} // namespace nidora
