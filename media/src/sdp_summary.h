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

} // namespace nidora::media
