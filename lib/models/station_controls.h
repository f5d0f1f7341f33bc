#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace nidora {

// The controls a camera station has, as it tells its viewers in every offer:
//   "controls": {"torch": bool, "recording": bool}
// "recording" is recording on the station itself. A station that says nothing (an older one,
// or any phone app that predates the field) has every control a phone has; so does a key it
// leaves out, and a key that is not a boolean.
struct StationControls
{
    bool torch = true;
    bool recording = true;

    static StationControls fromPayload(const std::optional<nlohmann::ordered_json>& payload);
    nlohmann::ordered_json toJson() const;

    bool operator==(const StationControls&) const = default;
};

} // namespace nidora
