#pragma once

#include <QString>
#include <QVariantMap>

namespace nidora::media {

struct RtcSessionDescription {
    QString sdp;
    QString type; // "offer", "answer", "pranswer" or "rollback"

    QVariantMap toMap() const { return {{"sdp", sdp}, {"type", type}}; }
};

} // namespace nidora::media
