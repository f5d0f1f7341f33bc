#pragma once

#include <QList>
#include <QMap>
#include <QString>

namespace nidora::media {

// The parts of an SDP the engine steers by.
struct SdpSummary {
    struct Media {
        QString kind;      // "audio" or "video"
        QString mid;
        QString direction; // "sendrecv", "sendonly", "recvonly", "inactive"
        QList<int> payloads;
        QList<QString> codecs; // encoding name per payload, upper case
        QMap<int, QString> formats; // a=fmtp: payload → parameters
        QString streamId;  // from a=msid
        QString trackId;
        QList<quint32> ssrcs;
        QMap<int, QString> extensions; // a=extmap: id → URI
        int payloadFor(const QString& codec) const;
        // The receiver of this m-line decodes Opus in-band FEC ("useinbandfec=1").
        bool takesOpusFec() const;
    };
    QList<Media> media;
    QString iceUfrag; // of the first m-line (session level when absent)

    static SdpSummary parse(const QString& sdp);
    int mlineOfPayload(int payload) const;
    int mlineOfSsrc(quint32 ssrc) const;
};

// An answer to a re-offer on the same transport, with each m-line's direction as `established`
// (the previous answer) had it where the two differ: webrtcbin 1.22 refuses to change the
// direction of a negotiated transceiver, so such an answer would fail as a whole. `changed`
// gets the indexes of the m-lines rewritten.
QString withEstablishedDirections(const QString& answerSdp, const SdpSummary& established, QList<int>* changed = nullptr);

} // namespace nidora::media
