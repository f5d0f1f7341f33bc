#pragma once
// Durable relay state in SQLite: each room's armed flag with the push tokens registered for it,
// and the cursor epoch. Every statement binds its values; nothing from a request is spliced in.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nidora::relay {

struct DeviceRegistration {
  std::string token;
  std::string platform;
};

class ArmedStore {
 public:
  static constexpr std::size_t kMaxDevicesPerRoom = 32;
  // Rooms pruned in one round at most, so a round never holds the store for long.
  static constexpr std::size_t kPruneBatch = 500;
  // Seconds since the Unix epoch.
  using UnixClock = std::function<std::int64_t()>;
  static std::int64_t unix_now();

  explicit ArmedStore(const std::string& path, UnixClock clock = &ArmedStore::unix_now);  // throws std::runtime_error
  ~ArmedStore();
  ArmedStore(const ArmedStore&) = delete;
  ArmedStore& operator=(const ArmedStore&) = delete;

  // Advances and returns the persisted cursor epoch (1 on a fresh data folder).
  std::uint64_t next_epoch();

  // Counts as a use of the room (see prune).
  bool armed(const std::string& room);
  // Stores the flag and, when given, (re)registers the device token for the room.
  void set_armed(const std::string& room, bool armed, const std::string& device_token, const std::string& platform);
  std::vector<DeviceRegistration> devices(const std::string& room);
  // Forgets one registration (the push service no longer knows the token).
  void remove_device(const std::string& room, const std::string& device_token);
  // Forgets up to kPruneBatch rooms, with their registrations, that nobody armed, disarmed, asked
  // about or alerted for `unused_for`, the longest unused first; returns how many went.
  std::size_t prune(std::chrono::seconds unused_for);

 private:
  void exec(const char* sql);
  UnixClock clock_;
  sqlite3* db_ = nullptr;
};

}  // namespace nidora::relay
