/*
 * Converts session states to and from text, with idle for absent or unrecognised names.
 */
#include "models/monitor_status.h"

namespace nidora {

namespace {
// Indexed by enum value, so both orders must match.
constexpr std::array<std::string_view, 6> kNames{"idle", "waitingPeer", "negotiating", "connected", "reconnecting", "error"};
}

QString name(MonitorStatus value)
{
    return nameIn(kNames, value);
}

template <>
MonitorStatus fromName<MonitorStatus>(const std::optional<QString>& text)
{
    return exactNameIn<MonitorStatus>(kNames, text).value_or(MonitorStatus::idle);
}

} // namespace nidora
