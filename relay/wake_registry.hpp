#pragma once
// The parked polls of this process, by room and peer, and how to wake them.

#include "room_store.hpp"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace nidora::relay {

class WakeRegistry {
 public:
  WakeRegistry() = default;
  ~WakeRegistry();
  WakeRegistry(const WakeRegistry&) = delete;
  WakeRegistry& operator=(const WakeRegistry&) = delete;

  // `wake` is called for every wake of (room, peer) until the subscription is destroyed.
  std::unique_ptr<RoomStore::Subscription> add(const std::string& room, const std::string& peer,
                                               std::function<void()> wake);
  void wake(const std::string& room, const std::string& peer);
  // Everyone rechecks (wakes may have been missed).
  void wake_all();

 private:
  class Sub;
  std::unordered_map<std::string, std::vector<Sub*>> subs_;  // key: room + '/' + peer
};

}  // namespace nidora::relay
