#pragma once

#include "models/peer_signal_type.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace nidora {

class SignalingMessageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One message between the peers of a room, as carried by the relay.
struct SignalingMessage
{
    PeerSignalType type = PeerSignalType::unknown;
    QString roomId;
    std::optional<QString> fromRole;
    std::optional<QString> fromPeerId;
    std::optional<QString> toPeerId; // nothing: every other peer of the room
    std::optional<nlohmann::ordered_json> payload; // always a JSON object when present
    std::optional<QString> text;

    // Keys in wire order; absent fields are left out, never written as null.
    nlohmann::ordered_json toJson() const;
    // Throws SignalingMessageError when a text field holds another JSON type.
    static SignalingMessage fromJson(const nlohmann::ordered_json& object);

    bool operator==(const SignalingMessage&) const = default;
};

// Lenient payload readers: true, 1, "true", "1" are true; numbers and numeric texts are integers.
bool payloadBool(const nlohmann::ordered_json* value);
std::optional<qint64> payloadInt(const nlohmann::ordered_json* value);

} // namespace nidora
