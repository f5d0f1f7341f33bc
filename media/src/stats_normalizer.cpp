/*
 * Flattens webrtcbin's nested statistics structure into a list of reports, then corrects that list
 * in several passes. The first pass converts each nested structure, and later ones settle
 * candidate types, the chosen pair and the media kind of RTP reports. Two of them first scan all
 * reports for a fact, since the report that holds it may come after the one that needs it. The
 * last pass copies the final id and type back into the values.
 */
#include "stats_normalizer.h"

#include "gst_support.h"

#include <gst/webrtc/webrtc.h>

namespace nidora::media {

// Drops each '-' or '_' and raises the letter after it: "bytes-sent" becomes "bytesSent". Text
// without separators comes back unchanged.
QString camelCase(const QString& kebab)
{
    QString out;
    bool upper = false;
    for (QChar c : kebab) {
        if (c == '-' || c == '_') {
            upper = true;
            continue;
        }
        out += upper ? c.toUpper() : c;
        upper = false;
    }
    return out;
}

namespace {

QString typeName(const QVariant& raw)
{
    // gvalueToVariant gives enum nicks: "inbound-rtp", "local-candidate", ...
    return raw.toString();
}

QVariantMap convertStructure(const GstStructure* s)
{
    QVariantMap values;
    // The callback is a plain C function pointer, so the lambda cannot capture and gets the map
    // through the user pointer. Returning TRUE goes on to the next field.
    gst_structure_foreach(
        s,
        [](GQuark field, const GValue* v, gpointer user) -> gboolean {
            auto* map = static_cast<QVariantMap*>(user);
            (*map)[camelCase(QString::fromUtf8(g_quark_to_string(field)))] = gvalueToVariant(v);
            return TRUE;
        },
        &values);
    return values;
}

} // namespace

QList<RtcStatsReport> normalizeStats(const GstStructure* stats)
{
    QList<RtcStatsReport> reports;
    if (!stats)
        return reports;
    for (int i = 0; i < gst_structure_n_fields(stats); ++i) {
        const GValue* v = gst_structure_get_value(stats, gst_structure_nth_field_name(stats, i));
        if (!GST_VALUE_HOLDS_STRUCTURE(v))
            continue;
        const GstStructure* s = gst_value_get_structure(v);
        RtcStatsReport report;
        report.values = convertStructure(s);
        report.id = report.values.value("id").toString();
        // A report without an id of its own takes the name of its field in the outer structure.
        if (report.id.isEmpty())
            report.id = QString::fromUtf8(gst_structure_nth_field_name(stats, i));
        report.type = typeName(report.values.value("type"));
        reports << report;
    }

    // Candidate reports: trust the id, not the type webrtcbin put on them.
    for (RtcStatsReport& r : reports) {
        if (r.type != "local-candidate" && r.type != "remote-candidate")
            continue;
        // An id that contains neither word leaves webrtcbin's type as it was.
        if (r.id.contains("remote"))
            r.type = QStringLiteral("remote-candidate");
        else if (r.id.contains("local"))
            r.type = QStringLiteral("local-candidate");
        r.values["isRemote"] = r.type == "remote-candidate";
    }

    // The chosen pair: named by the transport, or the only pair listed.
    QString selected;
    int pairs = 0;
    for (const RtcStatsReport& r : reports) {
        if (r.type == "transport" && r.values.contains("selectedCandidatePairId"))
            selected = r.values.value("selectedCandidatePairId").toString();
        if (r.type == "candidate-pair")
            ++pairs;
    }
    for (RtcStatsReport& r : reports) {
        if (r.type != "candidate-pair")
            continue;
        // A pair named by the transport wins. Without a name, a single pair is taken as chosen,
        // but of two or more none is, and all of them read "waiting".
        const bool chosen = r.id == selected || (selected.isEmpty() && pairs == 1);
        r.values["selected"] = chosen;
        r.values["nominated"] = chosen;
        r.values["state"] = chosen ? QStringLiteral("succeeded") : QStringLiteral("waiting");
    }

    // RTP report kinds from the codec reports that name an SSRC and a MIME type; webrtcbin's
    // own kind and codecId are wrong under BUNDLE.
    QMap<qulonglong, QString> ssrcKind;
    // Maps SSRC to kind: a codec report with "video/VP8" marks its SSRC as "video".
    for (const RtcStatsReport& r : reports)
        if (r.type == "codec" && r.values.contains("ssrc") && r.values.contains("mimeType"))
            ssrcKind[r.values.value("ssrc").toULongLong()] =
                r.values.value("mimeType").toString().section('/', 0, 0).toLower();
    for (RtcStatsReport& r : reports) {
        // The suffix covers inbound-rtp and outbound-rtp as well as their remote- forms. A report
        // whose SSRC no codec report names keeps the kind it came with.
        if (!r.type.endsWith("-rtp"))
            continue;
        const QString kind = ssrcKind.value(r.values.value("ssrc").toULongLong());
        if (!kind.isEmpty()) {
            r.values["kind"] = kind;
            r.values["mediaType"] = kind;
        }
    }
    for (RtcStatsReport& r : reports) {
        // Has to come last: the id may be the field name and the type may have been corrected, and
        // the values must agree with both.
        r.values["id"] = r.id;
        r.values["type"] = r.type;
    }
    return reports;
}

} // namespace nidora::media
