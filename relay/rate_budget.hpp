#pragma once
// A per-key budget of events per minute (joins per address, alerts per room), kept in this
// process or, when relay processes share a Redis, in Redis, so that spreading requests over the
// processes does not multiply the budget.

#include "rate_limiter.hpp"
#include "redis_client.hpp"

#include <utility>  // boost/asio/awaitable.hpp 1.74 uses std::exchange without it

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

namespace nidora::relay {

class RateBudget {
 public:
  virtual ~RateBudget() = default;
  // Spends one event; returns 0, or the seconds until one is available again. May throw
  // StoreUnavailable.
  virtual boost::asio::awaitable<std::int64_t> spend(std::string key) = 0;
  virtual void prune(RateBucket::Clock::time_point) {}
};

class LocalRateBudget final : public RateBudget {
 public:
  explicit LocalRateBudget(unsigned per_minute) : bucket_(per_minute) {}
  boost::asio::awaitable<std::int64_t> spend(std::string key) override;
  void prune(RateBucket::Clock::time_point now) override { bucket_.prune(now); }

 private:
  RateBucket bucket_;
};

// The same bucket in Redis, under <prefix><name>:<key>; a bucket left alone refills within a
// minute, so it expires then and nothing needs pruning.
class RedisRateBudget final : public RateBudget {
 public:
  RedisRateBudget(RedisClient& redis, std::string name, unsigned per_minute, std::string prefix = "nidora:");
  boost::asio::awaitable<std::int64_t> spend(std::string key) override;

 private:
  RedisClient& redis_;
  std::string key_prefix_;
  unsigned per_minute_;
};

}  // namespace nidora::relay
