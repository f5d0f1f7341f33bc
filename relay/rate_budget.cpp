/*
 * Spends one event from a per-key token bucket, held either in process memory by RateBucket or in
 * Redis, where a Lua script reads, refills and stores it in one atomic step. Both answer 0 or the
 * whole seconds to wait.
 */
#include "rate_budget.hpp"

#include "redis_script.hpp"
#include "room_store.hpp"

namespace nidora::relay {

namespace asio = boost::asio;

asio::awaitable<std::int64_t> LocalRateBudget::spend(std::string key) {
  co_return bucket_.spend(key, RateBucket::Clock::now());
}

namespace {

// The token bucket of RateBucket, on Redis's clock.
const RedisScript kSpend{R"lua(
local per_minute = tonumber(ARGV[1])
local clock = redis.call('TIME')
local now = tonumber(clock[1]) + tonumber(clock[2]) / 1000000
local b = redis.call('HMGET', KEYS[1], 'tokens', 'at')
local tokens, at = tonumber(b[1]), tonumber(b[2])
if not tokens then tokens, at = per_minute, now end
tokens = math.min(per_minute, tokens + (now - at) * per_minute / 60)
local wait = 0
if tokens >= 1 then tokens = tokens - 1 else wait = math.ceil((1 - tokens) * 60 / per_minute) end
redis.call('HSET', KEYS[1], 'tokens', string.format('%.6f', tokens), 'at', string.format('%.6f', now))
redis.call('PEXPIRE', KEYS[1], 60000)
return wait
)lua"};

}  // namespace

RedisRateBudget::RedisRateBudget(RedisClient& redis, std::string name, unsigned per_minute, std::string prefix)
    : redis_(redis), key_prefix_(prefix + name + ':'), per_minute_(per_minute) {}

asio::awaitable<std::int64_t> RedisRateBudget::spend(std::string key) {
  // A budget of 0 means no limit; leaving here also keeps the script from dividing by zero.
  if (per_minute_ == 0) co_return 0;
  std::vector<std::string> keys{key_prefix_ + key};
  std::vector<std::string> args{std::to_string(per_minute_)};
  // With 30 per minute and 0.25 tokens left, the script returns ceil(0.75 * 60 / 30) = 2.
  const RedisValue reply = co_await run_script(redis_, kSpend, std::move(keys), std::move(args));
  if (reply.type != RedisValue::Type::integer) throw StoreUnavailable("redis: unexpected reply");
  co_return reply.integer;
}

}  // namespace nidora::relay
