/*
 * Keeps raw pointers to live subscriptions in a map, under one string per room and peer, and runs
 * their callbacks on a wake. A subscription enters itself when built and takes itself out when
 * destroyed; the caller of add() owns it, the map does not. Either side may go first, because the
 * registry's destructor detaches whatever is still entered.
 */
#include "wake_registry.hpp"

#include <algorithm>

namespace nidora::relay {

namespace {
std::string key_of(const std::string& room, const std::string& peer) { return room + '/' + peer; }
}  // namespace

class WakeRegistry::Sub final : public RoomStore::Subscription {
 public:
  Sub(WakeRegistry& registry, std::string key, std::function<void()> wake)
      : registry_(&registry), key_(std::move(key)), wake_(std::move(wake)) {
    registry_->subs_[key_].push_back(this);
  }
  ~Sub() override {
    if (!registry_) return;
    auto it = registry_->subs_.find(key_);
    if (it == registry_->subs_.end()) return;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // Dropping the emptied list keeps the map from growing with every room and peer that ever
    // polled.
    if (list.empty()) registry_->subs_.erase(it);
  }
  void fire() const { wake_(); }
  void detach() { registry_ = nullptr; }

 private:
  WakeRegistry* registry_;
  std::string key_;
  std::function<void()> wake_;
};

WakeRegistry::~WakeRegistry() {
  // Clears the back pointers, so a subscription destroyed later returns early instead of searching
  // a map that is gone.
  for (auto& [key, list] : subs_)
    for (Sub* sub : list) sub->detach();
}

std::unique_ptr<RoomStore::Subscription> WakeRegistry::add(const std::string& room, const std::string& peer,
                                                           std::function<void()> wake) {
  return std::make_unique<Sub>(*this, key_of(room, peer), std::move(wake));
}

void WakeRegistry::wake(const std::string& room, const std::string& peer) {
  auto it = subs_.find(key_of(room, peer));
  if (it == subs_.end()) return;
  // A woken poll may end its subscription while we iterate: work on a copy.
  const std::vector<Sub*> list = it->second;
  for (Sub* sub : list) sub->fire();
}

void WakeRegistry::wake_all() {
  std::vector<Sub*> all;
  for (const auto& [key, list] : subs_) all.insert(all.end(), list.begin(), list.end());
  for (Sub* sub : all) sub->fire();
}

}  // namespace nidora::relay
