#pragma once
// Durable relay state in SQLite: each room's armed flag with the push tokens registered for it,
// and the cursor epoch. Every statement binds its values; nothing from a request is spliced in.

#include <sqlite3.h>

#include <cstdint>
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

  explicit ArmedStore(const std::string& path);  // throws std::runtime_error
  ~ArmedStore();
  ArmedStore(const ArmedStore&) = delete;
  ArmedStore& operator=(const ArmedStore&) = delete;

  // Advances and returns the persisted cursor epoch (1 on a fresh data folder).
  std::uint64_t next_epoch();

  bool armed(const std::string& room);
  // Stores the flag and, when given, (re)registers the device token for the room.
  void set_armed(const std::string& room, bool armed, const std::string& device_token, const std::string& platform);
  std::vector<DeviceRegistration> devices(const std::string& room);
  // Forgets one registration (the push service no longer knows the token).
  void remove_device(const std::string& room, const std::string& device_token);

 private:
  void exec(const char* sql);
  sqlite3* db_ = nullptr;
};

}  // namespace nidora::relay
