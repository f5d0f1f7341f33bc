/*
 * Reduces SDP text to the fields the engine needs, looks up m-lines in the result, and corrects
 * directions in an answer. parse reads the text through GStreamer's SDP parser and copies what it
 * needs into Qt values, so the summary outlives the parsed message. m-lines keep their order, and
 * their index is what the lookups return. withEstablishedDirections uses parse only to read mids
 * and edits the text itself line by line.
 */
#include "sdp_summary.h"

#include "gst_ptr.h"

namespace nidora::media {

// Relies on payloads and codecs having matching indexes. The name must be upper case, as parse
// stores it; the first match wins and -1 means none.
int SdpSummary::Media::payloadFor(const QString& codec) const
{
    for (int i = 0; i < payloads.size(); ++i)
        if (codecs.value(i) == codec)
            return payloads[i];
    return -1;
}

bool SdpSummary::Media::takesOpusFec() const
{
    const int pt = payloadFor(QStringLiteral("OPUS"));
    // Splits into whole parameters, so "minptime=10; useinbandfec=1" matches but "useinbandfec=10"
    // would not. Without Opus the payload is -1 and the check below fails.
    const QStringList parameters = formats.value(pt).remove(' ').split(';');
    return pt >= 0 && parameters.contains(QStringLiteral("useinbandfec=1"));
}

// Gives the first m-line that lists the payload, so the answer is clear only while payload types
// are unique across the bundle.
int SdpSummary::mlineOfPayload(int payload) const
{
    for (int i = 0; i < media.size(); ++i)
        if (media[i].payloads.contains(payload))
            return i;
    return -1;
}

int SdpSummary::mlineOfSsrc(quint32 ssrc) const
{
    for (int i = 0; i < media.size(); ++i)
        if (media[i].ssrcs.contains(ssrc))
            return i;
    return -1;
}

SdpSummary SdpSummary::parse(const QString& text)
{
    SdpSummary out;
    GstSDPMessage* parsed = nullptr;
    // Text that doesn't parse gives an empty summary, in which the lookups find nothing and return
    // -1.
    if (gst_sdp_message_new_from_text(text.toUtf8().constData(), &parsed) != GST_SDP_OK || !parsed)
        return out;
    const GstPtr<GstSDPMessage> owned = adoptGst(parsed);
    const GstSDPMessage* sdp = owned.get();
    // Points into the message, which owned keeps alive until the end of this function.
    const gchar* sessionUfrag = gst_sdp_message_get_attribute_val(sdp, "ice-ufrag");
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        const GstSDPMedia* m = gst_sdp_message_get_media(sdp, i);
        Media media;
        media.kind = QString::fromUtf8(gst_sdp_media_get_media(m));
        media.mid = QString::fromUtf8(gst_sdp_media_get_attribute_val(m, "mid"));
        // SDP takes an m-line without a direction attribute as sendrecv.
        media.direction = QStringLiteral("sendrecv");
        for (const char* dir : {"sendrecv", "sendonly", "recvonly", "inactive"})
            if (gst_sdp_media_get_attribute_val(m, dir))
                media.direction = QString::fromLatin1(dir);
        for (guint f = 0; f < gst_sdp_media_formats_len(m); ++f) {
            // A format that isn't a number, such as webrtc-datachannel, becomes 0.
            const int pt = QString::fromUtf8(gst_sdp_media_get_format(m, f)).toInt();
            media.payloads << pt;
            QString codec;
            for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a) {
                const GstSDPAttribute* attr = gst_sdp_media_get_attribute(m, a);
                if (g_strcmp0(attr->key, "rtpmap") != 0 || !attr->value)
                    continue;
                const QString value = QString::fromUtf8(attr->value);
                // "96 H264/90000" gives payload 96 and codec H264; "111 opus/48000/2" gives 111
                // and OPUS.
                if (value.section(' ', 0, 0).toInt() == pt) {
                    codec = value.section(' ', 1).section('/', 0, 0).toUpper();
                    break;
                }
            }
            // Appended even when no rtpmap was found, as an empty name, so that codecs stays in
            // step with payloads.
            media.codecs << codec;
        }
        if (const gchar* msid = gst_sdp_media_get_attribute_val(m, "msid")) {
            const QString value = QString::fromUtf8(msid);
            media.streamId = value.section(' ', 0, 0);
            media.trackId = value.section(' ', 1, 1);
        }
        // a=fmtp:<payload> <parameters>
        for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a) {
            const GstSDPAttribute* attr = gst_sdp_media_get_attribute(m, a);
            if (g_strcmp0(attr->key, "fmtp") != 0 || !attr->value)
                continue;
            const QString value = QString::fromUtf8(attr->value).trimmed();
            bool ok = false;
            const int pt = value.section(' ', 0, 0).toInt(&ok);
            // Lines that don't start with a number are skipped; a repeated payload keeps its last
            // parameters.
            if (ok)
                media.formats[pt] = value.section(' ', 1);
        }
        // a=extmap:<id>[/<direction>] <uri> [<attributes>]
        for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a) {
            const GstSDPAttribute* attr = gst_sdp_media_get_attribute(m, a);
            if (g_strcmp0(attr->key, "extmap") != 0 || !attr->value)
                continue;
            // Runs of white space are collapsed first, so the URI is the second field. "3/sendonly
            // urn:x" gives id 3 and urn:x; the direction is dropped.
            const QString value = QString::fromUtf8(attr->value).simplified();
            bool ok = false;
            const int id = value.section(' ', 0, 0).section('/', 0, 0).toInt(&ok);
            if (ok)
                media.extensions[id] = value.section(' ', 1, 1);
        }
        // a=ssrc:<ssrc> msid:<stream> <track> (the form webrtcbin writes)
        for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a) {
            const GstSDPAttribute* attr = gst_sdp_media_get_attribute(m, a);
            if (g_strcmp0(attr->key, "ssrc") != 0 || !attr->value)
                continue;
            const QString value = QString::fromUtf8(attr->value);
            const quint32 ssrc = value.section(' ', 0, 0).toUInt();
            // One SSRC can have several lines, for its cname and msid for instance, but is listed
            // once.
            if (!media.ssrcs.contains(ssrc))
                media.ssrcs << ssrc;
            const QString rest = value.section(' ', 1);
            // A fallback: an a=msid line read above, or the first SSRC line with an msid, keeps
            // precedence.
            if (rest.startsWith("msid:") && media.streamId.isEmpty()) {
                media.streamId = rest.mid(5).section(' ', 0, 0);
                media.trackId = rest.mid(5).section(' ', 1, 1);
            }
        }
        if (i == 0) {
            const gchar* ufrag = gst_sdp_media_get_attribute_val(m, "ice-ufrag");
            // Both pointers may be null, which leaves the fragment empty.
            out.iceUfrag = QString::fromUtf8(ufrag ? ufrag : sessionUfrag);
        }
        out.media << media;
    }
    return out;
}

QString withEstablishedDirections(const QString& answerSdp, const SdpSummary& established, QList<int>* changed)
{
    static const QStringList directions{QStringLiteral("sendrecv"), QStringLiteral("sendonly"), QStringLiteral("recvonly"),
                                        QStringLiteral("inactive")};
    const SdpSummary answered = SdpSummary::parse(answerSdp);
    // Splitting and joining with the text's own line ending keeps untouched lines exactly as they
    // were.
    const QString newline = answerSdp.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QStringList lines = answerSdp.split(newline);
    int mline = -1;
    for (QString& line : lines) {
        if (line.startsWith(QStringLiteral("m=")))
            ++mline;
        // A counter of -1 means the session part, whose direction line is left alone. The rest of
        // the line must equal a direction, so longer attributes don't match.
        if (mline < 0 || !line.startsWith(QStringLiteral("a=")) || !directions.contains(line.mid(2)))
            continue;
        const SdpSummary::Media* before = mline < established.media.size() ? &established.media[mline] : nullptr;
        // The mid has to match as well as the index, so a slot now used for another m-line keeps
        // its new direction. An m-line beyond the established ones has nothing to restore.
        if (!before || before->direction.isEmpty() || before->mid != answered.media.value(mline).mid || before->direction == line.mid(2))
            continue;
        // With recvonly established and sendrecv answered, the line becomes a=recvonly. The index
        // is appended to changed, which is not cleared first.
        line = QStringLiteral("a=") + before->direction;
        if (changed)
            changed->append(mline);
    }
    return lines.join(newline);
}

} // namespace nidora::media
