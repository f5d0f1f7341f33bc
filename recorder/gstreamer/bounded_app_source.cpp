/*
 * Feeds a GStreamer appsrc while holding its queue to a byte limit. push() sleeps on a condition
 * variable until a pad probe reports that a buffer has left, and gives the buffer up when the wait
 * times out.
 */
#include "gstreamer/bounded_app_source.h"

#include <gst/app/gstappsrc.h>

#include <cstdio>

namespace nidora::recorder {

BoundedAppSource::BoundedAppSource(GstElement* appsrc, std::string label, Limits limits)
    : m_appsrc(appsrc)
    , m_label(std::move(label))
    , m_limits(limits)
    , m_pad(adoptGst(gst_element_get_static_pad(appsrc, "src")))
{
    // In appsrc this property alone neither blocks nor refuses a push; waitForRoom enforces the
    // limit.
    g_object_set(appsrc, "max-bytes", guint64(m_limits.maxBytes), nullptr);
    // A buffer leaving the queue makes room: wake a push that waits for it.
    m_probe = gst_pad_add_probe(
        m_pad.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer user) -> GstPadProbeReturn {
            // The probe holds its own shared_ptr, so the Room outlives this object if a callback
            // is still running.
            Room& room = **static_cast<std::shared_ptr<Room>*>(user);
            std::lock_guard lock(room.mutex);
            room.freed.notify_all();
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<Room>(m_room), [](gpointer user) { delete static_cast<std::shared_ptr<Room>*>(user); });
}

BoundedAppSource::~BoundedAppSource()
{
    if (m_probe)
        gst_pad_remove_probe(m_pad.get(), m_probe);
}

std::uint64_t BoundedAppSource::queuedBytes() const
{
    return gst_app_src_get_current_level_bytes(GST_APP_SRC(m_appsrc));
}

bool BoundedAppSource::waitForRoom(std::uint64_t size)
{
    std::unique_lock lock(m_room->mutex);
    // With a limit of 100 and 60 bytes queued, a buffer of 50 waits until the queue is down to 50.
    // The probe notifies under the same mutex, so no wake-up is lost between the test and the
    // sleep.
    return m_room->freed.wait_for(lock, m_limits.maxWait, [&] {
        const std::uint64_t queued = queuedBytes();
        return queued == 0 || queued + size <= m_limits.maxBytes;
    });
}

bool BoundedAppSource::push(GstPtr<GstBuffer> buffer)
{
    if (!waitForRoom(gst_buffer_get_size(buffer.get()))) {
        // Only the first drop is logged here; later ones are just counted.
        if (m_dropped++ == 0)
            std::fprintf(stderr, "Desktop recorder: the %s queue is full (%llu bytes), buffers are dropped\n",
                m_label.c_str(), static_cast<unsigned long long>(m_limits.maxBytes));
        return false;
    }
    // The source takes the buffer over.
    return gst_app_src_push_buffer(GST_APP_SRC(m_appsrc), buffer.release()) == GST_FLOW_OK;
}

void BoundedAppSource::endOfStream()
{
    gst_app_src_end_of_stream(GST_APP_SRC(m_appsrc));
}

} // namespace nidora::recorder
