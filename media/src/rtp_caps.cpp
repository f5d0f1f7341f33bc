/*
 * Builds the GStreamer RTP caps for H.264 video or Opus audio, for sending or for receiving only.
 * A private builder fills in the fixed codec fields, then the public function has
 * HeaderExtensionIds::addTo write the extmap fields into the same caps and passes the owning
 * pointer to its caller. Nothing is cached or shared, so each call yields fresh caps.
 */
#include "rtp_caps.h"

namespace nidora::media {

namespace {

GstPtr<GstCaps> codecCaps(const QString& kind, int payload, guint32 ssrc)
{
    // Any kind other than "video" gets the Opus caps below; there is no error result for an
    // unknown kind.
    if (kind == "video")
        return adoptGst(gst_caps_new_simple(
            "application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name", G_TYPE_STRING, "H264",
            "clock-rate", G_TYPE_INT, 90000, "payload", G_TYPE_INT, payload, "packetization-mode", G_TYPE_STRING,
            "1", "profile-level-id", G_TYPE_STRING, "42c01f", "level-asymmetry-allowed", G_TYPE_STRING, "1",
            "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, "rtcp-fb-ccm-fir", G_TYPE_BOOLEAN, TRUE, "rtcp-fb-nack",
            G_TYPE_BOOLEAN, TRUE, "ssrc", G_TYPE_UINT, ssrc, nullptr));
    return adoptGst(gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name",
                                        G_TYPE_STRING, "OPUS", "clock-rate", G_TYPE_INT, 48000, "payload",
                                        G_TYPE_INT, payload, "encoding-params", G_TYPE_STRING, "2", "useinbandfec",
                                        G_TYPE_STRING, "1", "ssrc", G_TYPE_UINT, ssrc, nullptr));
}

// Leaves out the SSRC, which the remote sender chooses, and the level-asymmetry and ccm-fir fields
// that codecCaps sets.
GstPtr<GstCaps> receiveCodecCaps(const QString& kind, int payload)
{
    if (kind == "video")
        return adoptGst(gst_caps_new_simple(
            "application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name", G_TYPE_STRING, "H264",
            "clock-rate", G_TYPE_INT, 90000, "payload", G_TYPE_INT, payload, "packetization-mode", G_TYPE_STRING,
            "1", "profile-level-id", G_TYPE_STRING, "42c01f", "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, "rtcp-fb-nack",
            G_TYPE_BOOLEAN, TRUE, nullptr));
    // Each field is a name, a GType and a value of that type; the closing nullptr ends the
    // variadic list.
    return adoptGst(gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name",
                                        G_TYPE_STRING, "OPUS", "clock-rate", G_TYPE_INT, 48000, "payload",
                                        G_TYPE_INT, payload, "encoding-params", G_TYPE_STRING, "2", "useinbandfec",
                                        G_TYPE_STRING, "1", nullptr));
}

} // namespace

GstPtr<GstCaps> senderCaps(const QString& kind, int payload, guint32 ssrc, const HeaderExtensionIds& extensions)
{
    GstPtr<GstCaps> caps = codecCaps(kind, payload, ssrc);
    // Changing caps in place needs them writable, which holds while this fresh pointer is the sole
    // reference.
    extensions.addTo(caps.get());
    return caps;
}

GstPtr<GstCaps> receiveOnlyCaps(const QString& kind, int payload, const HeaderExtensionIds& extensions)
{
    GstPtr<GstCaps> caps = receiveCodecCaps(kind, payload);
    extensions.addTo(caps.get());
    return caps;
}

} // namespace nidora::media
