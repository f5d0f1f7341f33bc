#pragma once
// A per-address table with a ceiling: addresses are outside input, so without one an attacker
// rotating through addresses (one IPv6 /48 holds 65,536 /64 networks) grows the table without
// limit between two sweeps. Past the ceiling the address seen least recently is forgotten.

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace nidora::relay {

template <typename Value>
class LruTable {
 public:
  static constexpr std::size_t kDefaultCapacity = 100000;

  explicit LruTable(std::size_t capacity = kDefaultCapacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // The entry for `key`, made from `fresh` when absent; either way it becomes the most recent.
  template <typename Make>
  Value& touch(const std::string& key, Make&& fresh) {
    if (auto it = index_.find(key); it != index_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return it->second->second;
    }
    if (order_.size() >= capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(key, fresh());
    index_.emplace(key, order_.begin());
    return order_.front().second;
  }

  // Looks without counting as a use.
  const Value* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }

  template <typename Pred>
  void erase_if(Pred&& pred) {
    for (auto it = order_.begin(); it != order_.end();) {
      if (pred(it->second)) {
        index_.erase(it->first);
        it = order_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::size_t size() const { return order_.size(); }

 private:
  std::size_t capacity_;
  std::list<std::pair<std::string, Value>> order_;  // most recent first
  std::unordered_map<std::string, typename std::list<std::pair<std::string, Value>>::iterator> index_;
};

}  // namespace nidora::relay
