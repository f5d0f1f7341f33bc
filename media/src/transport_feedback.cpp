/*
 * Turns the structures carried by one GStreamer custom event into packet records for bandwidth
 * estimation. The event is matched by type and name first, then its "packets" value is unwrapped
 * from a list, an array or a boxed GValueArray. Each structure found passes through the same
 * converter, which may reject it, and order is kept.
 */
#include "transport_feedback.h"

namespace nidora::media {

namespace {

std::optional<TransportPacket> packetOf(const GstStructure* s)
{
    guint seqnum = 0, size = 0;
    guint64 sent = GST_CLOCK_TIME_NONE, arrived = GST_CLOCK_TIME_NONE;
    gboolean lost = FALSE;
    // Sequence number and send time are required, so a packet lacking either is skipped; the
    // remaining fields are optional.
    if (!gst_structure_get_uint(s, "seqnum", &seqnum) || !gst_structure_get_uint64(s, "local-ts", &sent)
        || !GST_CLOCK_TIME_IS_VALID(sent))
        return std::nullopt;
    gst_structure_get_uint(s, "size", &size);
    gst_structure_get_boolean(s, "lost", &lost);
    gst_structure_get_uint64(s, "remote-ts", &arrived);
    TransportPacket p;
    p.sequence = quint16(seqnum);
    // GStreamer clock times are nanoseconds: 1,500,000 becomes 1,500 µs.
    p.sentUs = qint64(sent / GST_USECOND);
    // For a lost packet, or one without a valid arrival time, arrivedUs keeps its default.
    if (!lost && GST_CLOCK_TIME_IS_VALID(arrived))
        p.arrivedUs = qint64(arrived / GST_USECOND);
    p.bytes = int(size);
    return p;
}

} // namespace

std::optional<std::vector<TransportPacket>> transportPacketsOf(GstEvent* event)
{
    if (GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_UPSTREAM || !gst_event_has_name(event, "RTPTWCCPackets"))
        return std::nullopt;
    const GstStructure* s = gst_event_get_structure(event);
    const GValue* list = gst_structure_get_value(s, "packets");
    std::vector<TransportPacket> out;
    // An empty vector here, unlike nullopt above, means the event matched but carried no packets.
    if (!list)
        return out;
    const auto take = [&out](const GValue* v) {
        if (GST_VALUE_HOLDS_STRUCTURE(v))
            if (auto p = packetOf(gst_value_get_structure(v)))
                out.push_back(*p);
    };
    if (GST_VALUE_HOLDS_LIST(list)) {
        for (guint i = 0; i < gst_value_list_get_size(list); ++i)
            take(gst_value_list_get_value(list, i));
    } else if (GST_VALUE_HOLDS_ARRAY(list)) {
        for (guint i = 0; i < gst_value_array_get_size(list); ++i)
            take(gst_value_array_get_value(list, i));
    } else if (g_type_is_a(G_VALUE_TYPE(list), g_type_from_name("GValueArray"))) {
        // What GStreamer 1.22's RTP session sends.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        const auto* array = static_cast<const GValueArray*>(g_value_get_boxed(list));
        for (guint i = 0; array && i < array->n_values; ++i)
            take(&array->values[i]);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    return out;
}

} // namespace nidora::media
