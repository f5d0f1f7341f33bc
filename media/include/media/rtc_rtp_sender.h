#pragma once

#include "media/rtc_rtp_parameters.h"

#include <QCoro/QCoroTask>
#include <memory>

namespace nidora::media {

class MediaStreamTrack;
class RtcPeerConnection;
struct SenderState;

// Sends one track over one m-line of a peer connection. The encoder behind it is shared with
// every other sender of the same track whose parameters come out the same.
class RtcRtpSender {
public:
    explicit RtcRtpSender(std::shared_ptr<SenderState> state);
    ~RtcRtpSender();

    std::shared_ptr<MediaStreamTrack> track() const;
    RtcRtpParameters getParameters() const;

    // Changes bitrate, frame rate and scale of what this sender sends without renegotiation.
    // One encoding only (no simulcast); numTemporalLayers above 1 is accepted and ignored.
    QCoro::Task<void> setParameters(RtcRtpParameters parameters);

    std::shared_ptr<SenderState> state() const { return d; }

private:
    QCoro::Task<void> setParametersImpl(RtcRtpParameters parameters);

    std::shared_ptr<SenderState> d;
};

} // namespace nidora::media
