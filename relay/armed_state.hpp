#pragma once
// Each room's armed flag and the push registrations of its devices, as the router sees them: in
// this process's SQLite file, or in Redis when rooms are shared, so that an alert reported to any
// relay process finds the arming done through another.

#include "armed_store.hpp"
#include "redis_client.hpp"

#include <utility>  // boost/asio/awaitable.hpp 1.74 uses std::exchange without it

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace nidora::relay {

// Every awaitable call may throw StoreUnavailable.
class ArmedState {
 public:
  virtual ~ArmedState() = default;
  virtual boost::asio::awaitable<bool> armed(std::string room) = 0;
  // Stores the flag and, when given, (re)registers the device token for the room; a room keeps
  // its ArmedStore::kMaxDevicesPerRoom newest registrations.
  virtual boost::asio::awaitable<void> set_armed(std::string room, bool armed, std::string device_token,
                                                 std::string platform) = 0;
  // Oldest registration first.
  virtual boost::asio::awaitable<std::vector<DeviceRegistration>> devices(std::string room) = 0;
  // Forgets one registration (the push service no longer knows the token); in the background.
  virtual void forget_device(const std::string& room, const std::string& device_token) = 0;
  // Forgets rooms unused for `unused_for` with their registrations (ArmedStore::prune); returns
  // how many went. Arming, disarming and reading the flag count as uses.
  virtual boost::asio::awaitable<std::size_t> prune(std::chrono::seconds unused_for) = 0;
};

class SqliteArmedState final : public ArmedState {
 public:
  explicit SqliteArmedState(ArmedStore& store) : store_(store) {}
  boost::asio::awaitable<bool> armed(std::string room) override;
  boost::asio::awaitable<void> set_armed(std::string room, bool armed, std::string device_token,
                                         std::string platform) override;
  boost::asio::awaitable<std::vector<DeviceRegistration>> devices(std::string room) override;
  void forget_device(const std::string& room, const std::string& device_token) override;
  boost::asio::awaitable<std::size_t> prune(std::chrono::seconds unused_for) override;

 private:
  ArmedStore& store_;
};

// Keys: <prefix>armed (room -> "1"/"0"), <prefix>armed_used (rooms scored by their last use, Unix
// seconds), <prefix>devices:<room> (tokens ordered by registration), <prefix>platforms:<room>
// (token -> platform).
class RedisArmedState final : public ArmedState {
 public:
  RedisArmedState(boost::asio::any_io_executor executor, RedisClient& redis, std::string prefix = "nidora:",
                  ArmedStore::UnixClock clock = &ArmedStore::unix_now);
  boost::asio::awaitable<bool> armed(std::string room) override;
  boost::asio::awaitable<void> set_armed(std::string room, bool armed, std::string device_token,
                                         std::string platform) override;
  boost::asio::awaitable<std::vector<DeviceRegistration>> devices(std::string room) override;
  void forget_device(const std::string& room, const std::string& device_token) override;
  boost::asio::awaitable<std::size_t> prune(std::chrono::seconds unused_for) override;

 private:
  boost::asio::any_io_executor executor_;
  RedisClient& redis_;
  std::string prefix_;
  ArmedStore::UnixClock clock_;
};

}  // namespace nidora::relay
