#pragma once

#include "gst_ptr.h"
#include "sdp_summary.h"

namespace nidora::media {

inline constexpr char kTransportCcUri[] = "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
inline constexpr char kMidUri[] = "urn:ietf:params:rtp-hdrext:sdes:mid";

// The RTP header extensions the engine speaks, by their id on one m-line (0: not in use).
// Transport-wide sequence numbers are what a peer's congestion control needs feedback on (GStreamer's
// RTP session numbers what we send and sends feedback on what we receive); the mid names the m-line
// of a packet before its SSRC is known.
struct HeaderExtensionIds {
    int transportCc = 0;
    int mid = 0;

    bool operator==(const HeaderExtensionIds&) const = default;

    // The ids our own offers use where nothing else decided them.
    static HeaderExtensionIds ours() { return {3, 4}; }

    // The ids a description gives one of its m-lines.
    static HeaderExtensionIds of(const SdpSummary::Media& media);

    // For an m-line the remote has not described: the ids it uses elsewhere in the bundle (an id
    // means one extension across it), ours otherwise, never an id it gave another extension.
    static HeaderExtensionIds forBundle(const SdpSummary& remote);

    // What of these ids `negotiated` kept: a peer that declined an extension, or numbered it
    // otherwise, gets no such extension from us.
    HeaderExtensionIds keptBy(const HeaderExtensionIds& negotiated) const;

    // extmap-<id> caps fields: webrtcbin writes them into offers and answers as a=extmap lines,
    // and the RTP session and funnel take the transport-wide id from them.
    void addTo(GstCaps* caps) const;
};

// webrtcbin 1.22 writes a=extmap into an answer only for transceivers whose codec preferences name
// them (our senders). The answer gets the offered ids of the extensions we speak on every m-line it
// accepts; otherwise a peer would send us no sequence numbers on those m-lines, and we could give
// its congestion control no feedback.
QString withOfferedExtensions(const QString& answerSdp, const SdpSummary& offer);

} // namespace nidora::media
