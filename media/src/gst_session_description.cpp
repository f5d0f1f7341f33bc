/*
 * Converts session descriptions between the engine's text form and webrtcbin's parsed form,
 * throwing when either direction has nothing valid to give.
 */
#include "gst_session_description.h"

#include <stdexcept>

namespace nidora::media {

GstPtr<GstWebRTCSessionDescription> toGstDescription(const RtcSessionDescription& d)
{
    GstSDPMessage* parsed = nullptr;
    if (gst_sdp_message_new_from_text(d.sdp.toUtf8().constData(), &parsed) != GST_SDP_OK || !parsed)
        throw std::runtime_error("Malformed SDP");
    // Owned from here on, so the throw for an unsupported type below still frees the message.
    GstPtr<GstSDPMessage> sdp = adoptGst(parsed);
    GstWebRTCSDPType type;
    if (d.type == "offer")
        type = GST_WEBRTC_SDP_TYPE_OFFER;
    else if (d.type == "answer")
        type = GST_WEBRTC_SDP_TYPE_ANSWER;
    else if (d.type == "pranswer")
        type = GST_WEBRTC_SDP_TYPE_PRANSWER;
    else
        throw std::runtime_error("Unsupported description type: " + d.type.toStdString());
    // The new description takes over the message; release() prevents a second free.
    return adoptGst(gst_webrtc_session_description_new(type, sdp.release()));
}

RtcSessionDescription descriptionFromReply(const GstStructure* reply, const char* field)
{
    GstWebRTCSessionDescription* found = nullptr;
    // Leaves found null when the field is absent. The field name also becomes the result's type.
    gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &found, nullptr);
    const GstPtr<GstWebRTCSessionDescription> desc = adoptGst(found);
    if (!desc)
        throw std::runtime_error(std::string("webrtcbin gave no ") + field);
    const GstPtr<gchar> text = adoptGst(gst_sdp_message_as_text(desc->sdp));
    return RtcSessionDescription{QString::fromUtf8(text.get()), QString::fromLatin1(field)};
}

} // namespace nidora::media
