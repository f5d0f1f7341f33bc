#pragma once

#include <gst/webrtc/webrtc.h>

namespace nidora::media {

// Video goes with NACK and RTX: a lost packet of a key frame is sent again instead of leaving the
// picture frozen until the next key frame. Audio is not retransmitted (late sound is useless).
void enableVideoRetransmission(GstWebRTCRTPTransceiver* transceiver);

// webrtcbin's "on-new-transceiver": transceivers a remote offer creates get the same setting.
void onNewTransceiver(GstElement* webrtc, GstWebRTCRTPTransceiver* transceiver, gpointer user);

} // namespace nidora::media
