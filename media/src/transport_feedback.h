#pragma once

#include "bandwidth_estimator.h"

#include <gst/gst.h>

#include <optional>
#include <vector>

namespace nidora::media {

// The packets of one transport-wide feedback message, from the "RTPTWCCPackets" event the RTP
// session sends upstream towards every sender once it has matched the feedback to what it sent.
// None for any other event.
std::optional<std::vector<TransportPacket>> transportPacketsOf(GstEvent* event);

} // namespace nidora::media
