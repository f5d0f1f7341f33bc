#pragma once

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <memory>

namespace nidora::media {

// How one owned GStreamer/GLib value is given back. The default covers the GstObject family
// (elements, pads, buses, transceivers).
template <typename T>
struct GstRelease {
    void operator()(T* p) const { gst_object_unref(p); }
};
template <>
struct GstRelease<GObject> {
    void operator()(GObject* p) const { g_object_unref(p); }
};
template <>
struct GstRelease<GstCaps> {
    void operator()(GstCaps* p) const { gst_caps_unref(p); }
};
template <>
struct GstRelease<GstStructure> {
    void operator()(GstStructure* p) const { gst_structure_free(p); }
};
template <>
struct GstRelease<GstPromise> {
    void operator()(GstPromise* p) const { gst_promise_unref(p); }
};
template <>
struct GstRelease<GstSDPMessage> {
    void operator()(GstSDPMessage* p) const { gst_sdp_message_free(p); }
};
template <>
struct GstRelease<GstWebRTCSessionDescription> {
    void operator()(GstWebRTCSessionDescription* p) const { gst_webrtc_session_description_free(p); }
};

// Owns one reference (or the one copy, for structures and descriptions) and gives it back when
// it goes out of scope, also when an exception or a destroyed coroutine leaves early.
template <typename T>
using GstPtr = std::unique_ptr<T, GstRelease<T>>;

// Takes over a reference the caller already holds (transfer full).
template <typename T>
GstPtr<T> adoptGst(T* p)
{
    return GstPtr<T>(p);
}

// Takes a reference of its own to a GstObject.
template <typename T>
GstPtr<T> refGst(T* object)
{
    return GstPtr<T>(object ? static_cast<T*>(gst_object_ref(object)) : nullptr);
}

} // namespace nidora::media
