#pragma once

#include <QString>
#include <optional>

namespace nidora::media {

struct RtcIceCandidate {
    QString candidate; // "candidate:..." line without the "a="
    QString sdpMid;
    std::optional<int> sdpMLineIndex;
};

} // namespace nidora::media
