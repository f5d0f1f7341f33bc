#pragma once
// PIN-guess limiting. The 6-digit PIN is a room's only secret, so every first contact with a
// room that has no camera station counts as a guess for the source address. Past the budget
// the address is refused for a back-off period that doubles on each repeat. Rooms where the
// address has already met a station stay open to it, so a viewer rejoining its camera is not
// hurt by a neighbour behind the same address.

#include "lru_table.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace nidora::relay {

class GuessLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  struct Config {
    unsigned per_minute = 8;  // 0 turns the limiter off
    std::chrono::seconds backoff{60};
    std::chrono::seconds backoff_max{3600};
  };

  // An address remembers this many rooms where it met a station, each for this long.
  static constexpr std::size_t kKnownRooms = 16;
  static constexpr std::chrono::hours kKnownFor{12};

  explicit GuessLimiter(Config config, std::size_t max_addresses = LruTable<int>::kDefaultCapacity)
      : config_(config), entries_(max_addresses) {}

  // Seconds until the address may try `room` again, or 0 when it may now.
  std::int64_t refused_for(const std::string& address, const std::string& room, Clock::time_point now);

  // Spends one guess. Returns false (and starts or extends the refusal) when none was left.
  bool spend_guess(const std::string& address, Clock::time_point now);

  // The address has met a camera station in `room`.
  void remember_room(const std::string& address, const std::string& room, Clock::time_point now);

  bool knows(const std::string& address, const std::string& room, Clock::time_point now) const;

  void prune(Clock::time_point now);
  std::size_t tracked() const { return entries_.size(); }

 private:

  struct Entry {
    double tokens = 0;
    Clock::time_point refilled{};
    Clock::time_point blocked_until{};
    Clock::time_point last_block{};
    unsigned strikes = 0;
    std::vector<std::pair<std::string, Clock::time_point>> known;  // room, last met
  };

  Entry& entry(const std::string& address, Clock::time_point now);
  bool knows(const Entry& e, const std::string& room, Clock::time_point now) const;

  Config config_;
  LruTable<Entry> entries_;
};

// A plain per-address budget of `per_minute` events (burst of the same size); 0 turns it off.
class RateBucket {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RateBucket(unsigned per_minute, std::size_t max_keys = LruTable<int>::kDefaultCapacity)
      : per_minute_(per_minute), buckets_(max_keys) {}
  // Spends one event; returns 0, or the seconds until one is available again.
  std::int64_t spend(const std::string& address, Clock::time_point now);
  void prune(Clock::time_point now);
  std::size_t tracked() const { return buckets_.size(); }

 private:
  double level(const std::pair<double, Clock::time_point>& b, Clock::time_point now) const;
  unsigned per_minute_;
  LruTable<std::pair<double, Clock::time_point>> buckets_;  // tokens, refilled
};

// The key an address is counted under: IPv4 as is, IPv6 by its /64 network, since one host
// usually holds a whole /64 and could otherwise rotate through it.
std::string address_key(const std::string& ip);

// 127.0.0.0/8, ::1 and their IPv4-mapped forms: a client on this very machine.
bool is_loopback(const std::string& ip);

}  // namespace nidora::relay
