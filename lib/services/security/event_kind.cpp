/*
 * Translates event kinds to the names they are stored under and back, through one table whose
 * names have to stand in the order of the enum's values.
 */
#include "services/security/event_kind.h"

namespace nidora {

namespace {
constexpr std::array<std::string_view, 10> kNames{"connected", "disconnected", "armed",          "disarmed",
                                                 "arming",    "motion",       "sound",          "connectionLost",
                                                 "recordingStopped", "identityCheckFailed"};
}

QString name(EventKind kind)
{
    return nameIn(kNames, kind);
}

std::optional<EventKind> eventKindFromName(const QString& text)
{
    return exactNameIn<EventKind>(kNames, text);
}

} // namespace nidora
