#pragma once
// The PIN-guess accounting the router consults (see GuessLimiter), kept in this process or, when
// relay processes share a Redis, in Redis: an address trying PINs through several processes
// spends one budget and is refused by all of them.

#include "rate_limiter.hpp"
#include "redis_script.hpp"

#include <utility>  // boost/asio/awaitable.hpp 1.74 uses std::exchange without it

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

namespace nidora::relay {

// Every awaitable call may throw StoreUnavailable.
class GuessTable {
 public:
  virtual ~GuessTable() = default;
  // Seconds until the address may try `room` again, or 0 when it may now.
  virtual boost::asio::awaitable<std::int64_t> refused_for(std::string address, std::string room) = 0;
  // A guess at `room`: free in a room the address has met a station in, else it spends one.
  // Returns 0, or (the budget being spent, the refusal started or extended) the seconds to wait.
  virtual boost::asio::awaitable<std::int64_t> guess(std::string address, std::string room) = 0;
  // The address has met a camera station in `room`.
  virtual boost::asio::awaitable<void> remember_room(std::string address, std::string room) = 0;
  virtual void prune(GuessLimiter::Clock::time_point) {}
};

class LocalGuessTable final : public GuessTable {
 public:
  explicit LocalGuessTable(GuessLimiter::Config config) : limiter_(config) {}
  boost::asio::awaitable<std::int64_t> refused_for(std::string address, std::string room) override;
  boost::asio::awaitable<std::int64_t> guess(std::string address, std::string room) override;
  boost::asio::awaitable<void> remember_room(std::string address, std::string room) override;
  void prune(GuessLimiter::Clock::time_point now) override { limiter_.prune(now); }

 private:
  GuessLimiter limiter_;
};

// Per address: <prefix>guess:<address> (the bucket and refusal) and <prefix>known:<address>
// (rooms where it met a station), both expiring once they could no longer matter.
class RedisGuessTable final : public GuessTable {
 public:
  RedisGuessTable(RedisClient& redis, GuessLimiter::Config config, std::string prefix = "nidora:");
  boost::asio::awaitable<std::int64_t> refused_for(std::string address, std::string room) override;
  boost::asio::awaitable<std::int64_t> guess(std::string address, std::string room) override;
  boost::asio::awaitable<void> remember_room(std::string address, std::string room) override;

 private:
  boost::asio::awaitable<RedisValue> eval(const RedisScript& script, std::string address,
                                          std::vector<std::string> args);

  RedisClient& redis_;
  GuessLimiter::Config config_;
  std::string prefix_;
};

}  // namespace nidora::relay
