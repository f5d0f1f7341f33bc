#pragma once

#include "models/enum_names.h"

namespace nidora {

enum class EventKind { connected, disconnected, armed, disarmed, arming, motion, sound };

QString name(EventKind kind);
std::optional<EventKind> eventKindFromName(const QString& text);

} // namespace nidora
