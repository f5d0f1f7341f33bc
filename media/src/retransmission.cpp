/*
 * Turns on NACK-based resending for video transceivers, on direct request or when webrtcbin
 * reports a new one; transceivers of another kind are left untouched.
 */
#include "retransmission.h"

namespace nidora::media {

void enableVideoRetransmission(GstWebRTCRTPTransceiver* transceiver)
{
    g_object_set(transceiver, "do-nack", TRUE, nullptr);
}

void onNewTransceiver(GstElement*, GstWebRTCRTPTransceiver* transceiver, gpointer)
{
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    g_object_get(transceiver, "kind", &kind, nullptr);
    if (kind == GST_WEBRTC_KIND_VIDEO)
        enableVideoRetransmission(transceiver);
}

} // namespace nidora::media
