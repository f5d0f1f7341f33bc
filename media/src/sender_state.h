#pragma once

#include "media/media_stream.h"
#include "media/rtc_rtp_parameters.h"
#include "rtp_forwarder.h"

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


    // Points the forwarder at the encoder these parameters call for.
    void applyParameters();
};

} // namespace nidora::media
