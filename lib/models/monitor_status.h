#pragma once

#include "models/enum_names.h"

namespace nidora {

// The state of one live session, as the status chip shows it.
enum class MonitorStatus { idle, waitingPeer, negotiating, connected, reconnecting, error };

QString name(MonitorStatus value);
template <>
MonitorStatus fromName<MonitorStatus>(const std::optional<QString>& text);

} // namespace nidora
