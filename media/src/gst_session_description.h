#pragma once

#include "gst_ptr.h"
#include "media/rtc_session_description.h"

namespace nidora::media {

// A description for webrtcbin; fails on malformed SDP or an unknown type.
GstPtr<GstWebRTCSessionDescription> toGstDescription(const RtcSessionDescription& description);

// The description webrtcbin put under `field` ("offer", "answer") of a create-offer/create-answer
// reply; fails when there is none.
RtcSessionDescription descriptionFromReply(const GstStructure* reply, const char* field);

} // namespace nidora::media
