/*
 * Carries a sender's encoding settings between getParameters and setParameters.
 */
#pragma once

#include "media/rtc_rtp_encoding_parameters.h"

#include <QList>

namespace nidora::media {

struct RtcRtpParameters {
    QList<RtcRtpEncodingParameters> encodings;
};

} // namespace nidora::media
