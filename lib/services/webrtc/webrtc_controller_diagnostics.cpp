// The label of the network path ICE chose ("LAN", "P2P→LAN", "relay"), read from the statistics.

#include "services/webrtc/webrtc_controller.h"

#include "services/webrtc/webrtc_log.h"

#include <media/rtc_peer_connection.h>
#include <media/rtc_stats_report.h>

namespace nidora {

namespace {

// Uses the report's own type field and falls back to the "type" entry among its values when the
// field is empty.
QString reportType(const media::RtcStatsReport& report)
{
    return report.type.isEmpty() ? report.values.value(QStringLiteral("type")).toString() : report.type;
}

// Accepts a real boolean or the exact text "true", as statistics may carry flags in either form. A
// number 1 gives false.
bool isTrue(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool ? value.toBool() : value.toString() == QLatin1String("true");
}

// A missing or null entry gives no value, while empty text is returned as it is, so callers have
// to test for emptiness themselves.
std::optional<QString> textValue(const media::RtcStatsReport& report, const char* key)
{
    const QVariant value = report.values.value(QLatin1String(key));
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> candidateType(const media::RtcStatsReport& report)
{
    if (auto type = textValue(report, "candidateType"))
        return type;
    return textValue(report, "candidate_type");
}

} // namespace

// A host candidate is an address of the device itself, srflx and prflx are addresses seen from
// outside through NAT, and relay goes through a TURN server. Other types pass through unchanged.
QString WebRtcController::friendlyIceType(const QString& type)
{
    if (type == QLatin1String("relay"))
        return QStringLiteral("relay");
    if (type == QLatin1String("host"))
        return QStringLiteral("LAN");
    if (type == QLatin1String("srflx") || type == QLatin1String("prflx"))
        return QStringLiteral("P2P");
    return type;
}

// Finds the pair in use, looks up the types of its two candidates and turns them into a label.
// Whenever the reports yield nothing usable, the current label is returned, so a known path is not
// replaced by a blank.
QString WebRtcController::connectionPathLabel(const QList<media::RtcStatsReport>& reports, const QString& current)
{
    std::optional<QString> localId;
    std::optional<QString> remoteId;
    for (const auto& report : reports) {
        if (reportType(report) != QLatin1String("candidate-pair"))
            continue;
        const QVariantMap& v = report.values;
        // One of the three marks is enough. If several pairs qualify, the last one in the list
        // supplies both ids.
        const bool counts = isTrue(v.value(QStringLiteral("selected"))) || isTrue(v.value(QStringLiteral("nominated")))
                            || v.value(QStringLiteral("state")).toString() == QLatin1String("succeeded");
        if (counts) {
            localId = textValue(report, "localCandidateId");
            remoteId = textValue(report, "remoteCandidateId");
        }
    }

    std::optional<QString> localType;
    std::optional<QString> remoteType;
    for (const auto& report : reports) {
        const QString type = reportType(report);
        // Without an id from a pair, every candidate on this side matches and the last one with a
        // type wins.
        if (type == QLatin1String("local-candidate") && (!localId || report.id == *localId)) {
            if (auto t = candidateType(report))
                localType = t;
        } else if (type == QLatin1String("remote-candidate") && (!remoteId || report.id == *remoteId)) {
            if (auto t = candidateType(report))
                remoteType = t;
        }
    }
    // Reached when neither side got a type, for example because the pair names candidates absent
    // from the list. Ids are now ignored and the first non-empty type on each side is taken.
    if (!localType && !remoteType) {
        for (const auto& report : reports) {
            const QString type = reportType(report);
            const auto t = candidateType(report);
            if (!t || t->isEmpty())
                continue;
            if (type == QLatin1String("local-candidate") && !localType)
                localType = t;
            else if (type == QLatin1String("remote-candidate") && !remoteType)
                remoteType = t;
        }
    }

    QString label = current;
    // A relay on either side makes the whole path a relay, so the other side's type is not shown.
    if (localType == QLatin1String("relay") || remoteType == QLatin1String("relay")) {
        label = QStringLiteral("relay");
    } else if (localType || remoteType) {
        QStringList parts;
        for (const auto& type : {localType, remoteType}) {
            if (!type || type->isEmpty())
                continue;
            const QString friendly = friendlyIceType(*type);
            // Equal names are merged: host with host gives "LAN", srflx with prflx gives "P2P",
            // while host with srflx gives "LAN→P2P", local side first.
            if (!friendly.isEmpty() && friendly != QLatin1String("-") && !parts.contains(friendly))
                parts << friendly;
        }
        if (!parts.isEmpty())
            label = parts.join(QChar(0x2192));
    }
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("-") || trimmed == QString(QChar(0x2192)))
        return current;
    return label;
}

// Reads the statistics once and, where needed, schedules the next try itself. The attempt number
// is shared by both kinds of retry, after a failure and after an empty result.
QCoro::Task<> WebRtcController::refreshSelectedCandidate(std::shared_ptr<media::RtcPeerConnection> pc, int attempt)
{
    if (!pc || m_disposed)
        co_return;
    auto g = guard();
    QList<media::RtcStatsReport> reports;
    try {
        reports = co_await pc->getStats();
    } catch (const std::exception& error) {
        // Scheduling reads members of the controller, so the guard is checked on the failure path
        // as well.
        if (!g.alive())
            co_return;
        qCDebug(lcWebRtc).noquote() << QStringLiteral("ICE path refresh failed: ") + QString::fromUtf8(error.what());
        // Starting from attempt 0, failures in attempts 0 to 4 schedule another try; a failure in
        // attempt 5 ends the series.
        if (attempt < 5)
            scheduleSelectedCandidateRefresh(pc, attempt + 1, m_deps.timings.pathFailureRetry);
        co_return;
    }
    if (!g.alive())
        co_return;
    const QString label = connectionPathLabel(reports, m_connectionPath);
    if (!label.isEmpty() && label != m_connectionPath) {
        m_connectionPath = label;
        qCDebug(lcWebRtc).noquote() << QStringLiteral("ICE path: ") + label;
        notify();
    } else if (m_connectionPath.isEmpty() && attempt <= 11) {
        // Retries only while no path is known, with a growing delay: one step after attempt 0,
        // three steps after attempt 2. Attempt 11 schedules the last one.
        scheduleSelectedCandidateRefresh(pc, attempt + 1, m_deps.timings.pathRetryStep * (attempt + 1));
    }
}

void WebRtcController::scheduleSelectedCandidateRefresh(std::shared_ptr<media::RtcPeerConnection> pc, int attempt,
                                                        std::chrono::milliseconds delay)
{
    // The epoch is captured by value and compared when the timer fires, so a refresh planned under
    // an earlier epoch does nothing. Passing this as context also cancels the timer if the
    // controller is destroyed.
    const quint64 epoch = m_epoch;
    QTimer::singleShot(delay, this, [this, pc, attempt, epoch] {
        if (epoch == m_epoch)
            refreshSelectedCandidate(pc, attempt);
    });
}

} // namespace nidora
