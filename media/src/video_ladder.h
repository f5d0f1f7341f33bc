#pragma once

#include "encoder_chain.h"

#include <QSize>

#include <optional>

namespace nidora::media {

// The encoder settings one sender uses under a bandwidth estimate. The bitrate follows the
// estimate in coarse steps, so senders with similar estimates keep sharing one encoder; when the
// bitrate is too low for the requested picture, resolution and then frame rate step down, and
// they step back up only with headroom (every size change costs a key frame). Never above what
// the receiver asked for.
class VideoLadder {
public:
    VideoEncoderSettings adapt(const VideoEncoderSettings& requested, QSize sourceSize, int sourceFps,
                               std::optional<int> estimateBps);
    int level() const { return current; }

private:
    int current = 0;
};

} // namespace nidora::media
