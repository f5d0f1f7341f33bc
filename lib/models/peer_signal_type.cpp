/*
 * Converts message kinds to and from their wire names through one table.
 */
#include "models/peer_signal_type.h"

#include "models/enum_names.h"

namespace nidora {

namespace {
// Indexed by enumerator value, so the order must match PeerSignalType exactly.
constexpr std::array<std::string_view, 18> kNames{
    "join", "ready", "offer", "answer", "ice", "cryAlert", "securityArmed", "videoQuality", "torch",
    "displayMode", "switchCamera", "recording", "recordingParentLocal", "hangup", "error", "hello", "admission", "unknown",
};
}

QString name(PeerSignalType type)
{
    return nameIn(kNames, type);
}

PeerSignalType peerSignalTypeFromName(const QString& text)
{
    return exactNameIn<PeerSignalType>(kNames, text).value_or(PeerSignalType::unknown);
}

} // namespace nidora
