#pragma once
// One JSON object per line on stdout, so journald and log shippers can parse it.
// Callers never pass secrets (the access token, device push tokens) or request bodies.

#include <nlohmann/json.hpp>

#include <string_view>

namespace nidora::relay {

void log_event(std::string_view event, nlohmann::ordered_json fields = nlohmann::ordered_json::object());

}  // namespace nidora::relay
