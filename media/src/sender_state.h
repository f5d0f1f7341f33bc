#pragma once

#include "media/media_stream.h"
#include "media/rtc_rtp_parameters.h"
#include "rtp_forwarder.h"
#include "video_ladder.h"

#include <memory>

namespace nidora::media {

// One sender's lasting state; the forwarder belongs to the current webrtcbin and is replaced
// when the connection is rebuilt.
struct SenderState {
    std::shared_ptr<MediaStreamTrack> track;
    std::shared_ptr<MediaStream> stream;
    QString kind;
    int mline = -1;
    guint32 ssrc = 0;
    int payloadType = 0;
    RtcRtpParameters parameters;
    std::shared_ptr<RtpForwarder> forwarder;
    HeaderExtensionIds extensions; // what its caps and codec preferences name
    // Video: what the connection's bandwidth estimate leaves for this sender (none: no feedback
    // yet), and the picture size and rate it currently affords.
    std::optional<int> estimateBps;
    VideoLadder ladder;

    // Points the forwarder at the encoder these parameters (and the estimate) call for.
    void applyParameters();
    // What the receiver asked for, bit/s: the encoding's maxBitrate, else what the encoder would
    // spend at the requested size.
    int requestedBps() const;
};

} // namespace nidora::media
