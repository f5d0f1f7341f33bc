#pragma once

#include <QString>
#include <QVariantMap>

namespace nidora::media {

// One W3C statistics report: `values` uses the W3C camelCase keys and also holds "type" and "id".
struct RtcStatsReport {
    QString id;
    QString type;
    QVariantMap values;
};

} // namespace nidora::media
