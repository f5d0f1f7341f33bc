#pragma once

#include <QString>

namespace nidora {

// The kinds of signaling messages; each travels as its exact name.
enum class PeerSignalType {
    join,
    ready,
    offer,
    answer,
    ice,
    cryAlert,
    securityArmed,
    videoQuality,
    torch,
    displayMode,
    switchCamera,
    recording,
    recordingParentLocal,
    hangup,
    error,
    // Viewers a station lets in.
    hello,
    admission,
    unknown,
};

QString name(PeerSignalType type);
// The type with exactly this wire name; anything else is `unknown`.
PeerSignalType peerSignalTypeFromName(const QString& text);

} // namespace nidora
