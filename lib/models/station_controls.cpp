/*
 * Reads and writes the controls object of an offer; malformed input falls back to having the
 * control.
 */
#include "models/station_controls.h"

namespace nidora {

using Json = nlohmann::ordered_json;

namespace {

// False only when the key holds the boolean false; a number 0 still gives true.
bool flag(const Json& controls, const char* key)
{
    const auto it = controls.find(key);
    return it == controls.end() || !it->is_boolean() || it->get<bool>();
}

} // namespace

StationControls StationControls::fromPayload(const std::optional<Json>& payload)
{
    if (!payload || !payload->is_object())
        return {};
    const auto controls = payload->find("controls");
    if (controls == payload->end() || !controls->is_object())
        return {};
    return StationControls{flag(*controls, "torch"), flag(*controls, "recording")};
}

Json StationControls::toJson() const
{
    return Json{{"torch", torch}, {"recording", recording}};
}

} // namespace nidora
