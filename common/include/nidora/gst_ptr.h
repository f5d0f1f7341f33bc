#pragma once

#include <gst/gst.h>

#include <memory>

namespace nidora {

// How one owned GStreamer/GLib value is given back. The default covers the GstObject family
// (elements, pads, buses, factories, transceivers). Types from other GStreamer libraries add
// their own specialisation beside the code that uses them.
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
struct GstRelease<GstSample> {
    void operator()(GstSample* p) const { gst_sample_unref(p); }
};
template <>
struct GstRelease<GstBuffer> {
    void operator()(GstBuffer* p) const { gst_buffer_unref(p); }
};
template <>
struct GstRelease<GstMessage> {
    void operator()(GstMessage* p) const { gst_message_unref(p); }
};
template <>
struct GstRelease<GError> {
    void operator()(GError* p) const { g_error_free(p); }
};
template <>
struct GstRelease<gchar> {
    void operator()(gchar* p) const { g_free(p); }
};

// Owns one reference (or the one copy, for structures, errors and strings) and gives it back
// when it goes out of scope, also when an exception or a destroyed coroutine leaves early.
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

} // namespace nidora
