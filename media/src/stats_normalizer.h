#pragma once

#include "media/rtc_stats_report.h"

#include <QList>

#include <gst/gst.h>

namespace nidora::media {

// Turns webrtcbin 1.22 statistics into W3C-shaped reports: camelCase keys, W3C type names,
// local/remote candidates told apart by their id (webrtcbin swaps the types), the chosen pair
// marked selected/nominated/succeeded, and RTP report kinds taken from their codec.
QList<RtcStatsReport> normalizeStats(const GstStructure* stats);

QString camelCase(const QString& kebab);

} // namespace nidora::media
