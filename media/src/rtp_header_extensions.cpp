/*
 * Works out which RTP header extension ids apply to an m-line and writes them into caps or an SDP
 * answer. Ids are looked up by URI in the maps of SdpSummary, and 0 stands for an absent extension
 * throughout, so callers test for it before writing.
 */
#include "rtp_header_extensions.h"

#include <QSet>

namespace nidora::media {

namespace {

// The one-byte header form has ids 1 to 14; 0 is padding and 15 is reserved.
constexpr int kLastOneByteId = 14;

// A reverse lookup, from URI to id; if several ids carry the URI, the lowest wins.
int idOf(const QMap<int, QString>& extensions, const char* uri)
{
    return extensions.key(QString::fromLatin1(uri), 0);
}

} // namespace

HeaderExtensionIds HeaderExtensionIds::of(const SdpSummary::Media& media)
{
    return {idOf(media.extensions, kTransportCcUri), idOf(media.extensions, kMidUri)};
}

HeaderExtensionIds HeaderExtensionIds::forBundle(const SdpSummary& remote)
{
    HeaderExtensionIds out;
    QSet<int> taken;
    for (const auto& m : remote.media) {
        const HeaderExtensionIds ids = of(m);
        // The first m-line that gives an id decides it; later ones only add to the taken ids.
        if (!out.transportCc)
            out.transportCc = ids.transportCc;
        if (!out.mid)
            out.mid = ids.mid;
        for (auto it = m.extensions.begin(); it != m.extensions.end(); ++it)
            taken.insert(it.key());
    }
    // Keeps the preferred id if free, else takes the lowest free one. With 1 and 3 taken and 3
    // preferred, it tries 1, then settles on 2.
    const auto pick = [&taken](int preferred) {
        int id = preferred;
        for (int candidate = 1; taken.contains(id) && candidate <= kLastOneByteId; ++candidate)
            id = candidate;
        // Marks the id as taken, so the second pick can't choose the same one.
        taken.insert(id);
        return id;
    };
    if (!out.transportCc)
        out.transportCc = pick(ours().transportCc);
    if (!out.mid)
        out.mid = pick(ours().mid);
    return out;
}

// Compares each id on its own: {3, 4} against a negotiated {3, 5} leaves {3, 0}.
HeaderExtensionIds HeaderExtensionIds::keptBy(const HeaderExtensionIds& negotiated) const
{
    return {negotiated.transportCc == transportCc ? transportCc : 0, negotiated.mid == mid ? mid : 0};
}

void HeaderExtensionIds::addTo(GstCaps* caps) const
{
    if (transportCc > 0)
        gst_caps_set_simple(caps, ("extmap-" + QByteArray::number(transportCc)).constData(), G_TYPE_STRING,
                            kTransportCcUri, nullptr);
    if (mid > 0)
        gst_caps_set_simple(caps, ("extmap-" + QByteArray::number(mid)).constData(), G_TYPE_STRING, kMidUri,
                            nullptr);
}

QString withOfferedExtensions(const QString& answerSdp, const SdpSummary& offer)
{
    GstSDPMessage* parsed = nullptr;
    // An answer that doesn't parse goes back unchanged.
    if (gst_sdp_message_new_from_text(answerSdp.toUtf8().constData(), &parsed) != GST_SDP_OK || !parsed)
        return answerSdp;
    const GstPtr<GstSDPMessage> sdp = adoptGst(parsed);
    const SdpSummary answered = SdpSummary::parse(answerSdp);
    // Offer and answer m-lines pair up by index, so only those present in both are visited.
    const guint count = qMin(gst_sdp_message_medias_len(sdp.get()), guint(offer.media.size()));
    for (guint i = 0; i < count; ++i) {
        // The message is ours: its media may be changed in place.
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp.get(), i));
        if (gst_sdp_media_get_port(media) == 0)
            continue; // rejected
        for (const char* uri : {kTransportCcUri, kMidUri}) {
            const int id = idOf(offer.media[i].extensions, uri);
            // Adds a line only where the answer lacks the URI, so extensions webrtcbin already
            // wrote aren't listed twice.
            if (id > 0 && !idOf(answered.media.value(int(i)).extensions, uri)) {
                const QByteArray value = QByteArray::number(id) + ' ' + uri;
                gst_sdp_media_add_attribute(media, "extmap", value.constData());
            }
        }
    }
    const GstPtr<gchar> text = adoptGst(gst_sdp_message_as_text(sdp.get()));
    return QString::fromUtf8(text.get());
}

} // namespace nidora::media
