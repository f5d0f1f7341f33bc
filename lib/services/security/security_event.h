#pragma once

#include "services/security/event_kind.h"

#include <QDateTime>

namespace nidora {

// One entry of the event log.
struct SecurityEvent
{
    QDateTime at; // local time
    EventKind kind = EventKind::connected;
    std::optional<QString> roomPin;
    std::optional<QString> label;

    bool operator==(const SecurityEvent&) const = default;
};

} // namespace nidora
