#pragma once

#include "models/video_quality.h"

#include <QVariantMap>

namespace nidora {

class SettingsService;

// The maps handed to the media engine. Built anew at every call, so a changed configuration
// takes effect at the next peer connection.
namespace IceConfig {

QVariantMap configuration(const SettingsService& settings);
QVariantMap peerConstraints(bool iceRestart = false);
QVariantMap mediaConstraintsBaby(VideoQuality quality);
QVariantMap mediaConstraintsParentMic();

} // namespace IceConfig

} // namespace nidora
