#pragma once

#include "models/enum_names.h"

namespace nidora {

// Stored by name. New kinds go at the end; a build that does not know one drops just that entry.
enum class EventKind { connected, disconnected, armed, disarmed, arming, motion, sound, connectionLost, recordingStopped,
                       identityCheckFailed };

QString name(EventKind kind);
std::optional<EventKind> eventKindFromName(const QString& text);

} // namespace nidora
