/*
 * Gives a role its wire name and builds the "ready" JSON for a joining peer, whose id is repeated
 * in the payload under a key chosen by role.
 */
#include "room_store.hpp"

#include <nlohmann/json.hpp>

namespace nidora::relay {

const char* role_name(Role role) { return role == Role::baby ? "baby" : "parent"; }

std::string ready_message(const std::string& room, Role role, const std::string& peer) {
  nlohmann::ordered_json ready;
  ready["type"] = "ready";
  ready["roomId"] = room;
  ready["fromRole"] = role_name(role);
  ready["fromPeerId"] = peer;
  ready["payload"] = nlohmann::ordered_json::object();
  ready["payload"][role == Role::parent ? "parentPeerId" : "babyPeerId"] = peer;
  return ready.dump();
}

}  // namespace nidora::relay
