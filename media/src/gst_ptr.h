#pragma once

#include <nidora/gst_ptr.h>

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

// The engine's own owned types, beside the shared ones.
namespace nidora {

template <>
struct GstRelease<GstSDPMessage> {
    void operator()(GstSDPMessage* p) const { gst_sdp_message_free(p); }
};
template <>
struct GstRelease<GstWebRTCDataChannel> {
    void operator()(GstWebRTCDataChannel* p) const { g_object_unref(p); }
};
template <>
struct GstRelease<GstWebRTCSessionDescription> {
    void operator()(GstWebRTCSessionDescription* p) const { gst_webrtc_session_description_free(p); }
};

} // namespace nidora
