#pragma once

#include <QString>
#include <optional>

namespace nidora::media {

struct RtcRtpEncodingParameters {
    bool active = true;
    std::optional<int> maxBitrate;            // bit/s
    std::optional<double> maxFramerate;       // frames/s
    std::optional<int> numTemporalLayers;     // only 1 is produced
    std::optional<double> scaleResolutionDownBy;
    QString priority = QStringLiteral("low");        // "very-low", "low", "medium", "high"
    QString networkPriority = QStringLiteral("low");
};

} // namespace nidora::media
