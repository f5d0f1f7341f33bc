/*
 * Counts PIN guesses per address, in a limiter object held by this process or in two Redis keys
 * per address that Lua scripts read and change. Each Redis operation goes through eval, which
 * builds both keys, runs one script and insists on an integer reply. Redis runs a script as one
 * step, so two relay processes cannot both spend the same token. A room noted by remember_room
 * answers 0 to later checks and guesses from that address until the entry ages out or newer rooms
 * displace it.
 */
#include "guess_table.hpp"

#include "redis_script.hpp"
#include "room_store.hpp"

namespace nidora::relay {

namespace asio = boost::asio;

asio::awaitable<std::int64_t> LocalGuessTable::refused_for(std::string address, std::string room) {
  co_return limiter_.refused_for(address, room, GuessLimiter::Clock::now());
}

// One reading of the clock serves all three calls, so they judge the same instant. The || stops at
// a known room, which therefore never reaches spend_guess and costs nothing. The floor of 1
// matters because 0 tells the caller that the guess may go ahead.
asio::awaitable<std::int64_t> LocalGuessTable::guess(std::string address, std::string room) {
  const auto now = GuessLimiter::Clock::now();
  if (limiter_.knows(address, room, now) || limiter_.spend_guess(address, now)) co_return 0;
  co_return std::max<std::int64_t>(1, limiter_.refused_for(address, room, now));
}

asio::awaitable<void> LocalGuessTable::remember_room(std::string address, std::string room) {
  limiter_.remember_room(address, room, GuessLimiter::Clock::now());
  co_return;
}

namespace {

// KEYS: the address's guess hash, its known rooms. ARGV: room, rooms are known for (ms), then the
// script's own. Times in milliseconds on Redis's clock.
constexpr const char* kPrelude = R"lua(
local K_GUESS, K_KNOWN = KEYS[1], KEYS[2]
local room, known_for = ARGV[1], tonumber(ARGV[2])
local clock = redis.call('TIME')
local now = tonumber(clock[1]) * 1000 + math.floor(tonumber(clock[2]) / 1000)
local function knows()
  local met = redis.call('ZSCORE', K_KNOWN, room)
  return met and now - tonumber(met) < known_for
end
local function refused()
  local blocked = tonumber(redis.call('HGET', K_GUESS, 'blocked_until') or '0')
  if now >= blocked or knows() then return 0 end
  return math.max(1, math.ceil((blocked - now) / 1000))
end
)lua";

// Writes nothing, so asking neither spends a guess nor lengthens a refusal. The wait is rounded
// up: 1500 ms left answers 2. An address without a hash reads as blocked until 0 and is let
// through.
const RedisScript kRefusedFor{std::string(kPrelude) + R"lua(
return refused()
)lua"};

// The bucket, strikes and doubling refusal of GuessLimiter::spend_guess.
const RedisScript kGuess{std::string(kPrelude) + R"lua(
local per_minute, backoff, backoff_max = tonumber(ARGV[3]), tonumber(ARGV[4]), tonumber(ARGV[5])
if knows() then return 0 end
local h = redis.call('HMGET', K_GUESS, 'tokens', 'refilled', 'blocked_until', 'last_block', 'strikes')
local tokens, refilled = tonumber(h[1]) or per_minute, tonumber(h[2]) or now
local blocked, last_block, strikes = tonumber(h[3]) or 0, tonumber(h[4]) or 0, tonumber(h[5]) or 0
tokens = math.min(per_minute, tokens + (now - refilled) / 1000 * per_minute / 60)
local answer = 0
if tokens >= 1 then
  tokens = tokens - 1
else
  -- A quiet spell as long as the longest refusal forgives earlier strikes.
  if strikes > 0 and now - last_block > 2 * backoff_max then strikes = 0 end
  local period = math.min(backoff_max, backoff * 2 ^ math.min(strikes, 20))
  strikes = strikes + 1
  last_block = now
  blocked = math.max(blocked, now + period)
  answer = math.max(1, math.ceil((blocked - now) / 1000))
end
redis.call('HSET', K_GUESS, 'tokens', string.format('%.6f', tokens), 'refilled', string.format('%d', now),
           'blocked_until', string.format('%d', blocked), 'last_block', string.format('%d', last_block),
           'strikes', string.format('%d', strikes))
-- Past this nothing of it matters any more: full bucket, strikes forgiven, no refusal.
redis.call('PEXPIRE', K_GUESS, math.max(blocked - now, 2 * backoff_max) + 60000)
return answer
)lua"};

// Adding a room that is already there only renews its time. The trim drops the oldest beyond
// `keep`: with keep 3 and five rooms it removes ranks 0 to -4, the two oldest; with three or fewer
// it removes none. The expiry covers the whole key, so knows() still has to judge each room by its
// own time.
const RedisScript kRemember{std::string(kPrelude) + R"lua(
local keep = tonumber(ARGV[3])
redis.call('ZADD', K_KNOWN, now, room)
redis.call('ZREMRANGEBYRANK', K_KNOWN, 0, -(keep + 1))
redis.call('PEXPIRE', K_KNOWN, known_for)
return 1
)lua"};

using Ms = std::chrono::milliseconds;

}  // namespace

RedisGuessTable::RedisGuessTable(RedisClient& redis, GuessLimiter::Config config, std::string prefix)
    : redis_(redis), config_(config), prefix_(std::move(prefix)) {}

// The order of keys and arguments is a contract with the prelude: guess hash then known rooms, and
// room then its lifetime in front of whatever the script adds. `script` is held by reference
// across the wait, which suits the file's constants but not a temporary.
asio::awaitable<RedisValue> RedisGuessTable::eval(const RedisScript& script, std::string address,
                                                  std::vector<std::string> args) {
  std::vector<std::string> keys{prefix_ + "guess:" + address, prefix_ + "known:" + address};
  RedisValue reply = co_await run_script(redis_, script, std::move(keys), std::move(args));
  if (reply.type != RedisValue::Type::integer) throw StoreUnavailable("redis: unexpected reply");
  co_return reply;
}

// A zero per_minute turns the accounting off before Redis is contacted, so a store outage cannot
// fail the call.
asio::awaitable<std::int64_t> RedisGuessTable::refused_for(std::string address, std::string room) {
  if (config_.per_minute == 0) co_return 0;
  std::vector<std::string> args{std::move(room),
                                std::to_string(std::chrono::duration_cast<Ms>(GuessLimiter::kKnownFor).count())};
  const RedisValue v = co_await eval(kRefusedFor, std::move(address), std::move(args));
  co_return v.integer;
}

// Arguments three to five are per_minute, backoff and backoff_max, the durations in milliseconds.
// With per_minute 6 the bucket gains a token every 10 seconds; with a 30 s backoff, successive
// strikes refuse for 30, 60, then 120 s, up to backoff_max.
asio::awaitable<std::int64_t> RedisGuessTable::guess(std::string address, std::string room) {
  if (config_.per_minute == 0) co_return 0;
  std::vector<std::string> args{std::move(room),
                                std::to_string(std::chrono::duration_cast<Ms>(GuessLimiter::kKnownFor).count()),
                                std::to_string(config_.per_minute),
                                std::to_string(std::chrono::duration_cast<Ms>(config_.backoff).count()),
                                std::to_string(std::chrono::duration_cast<Ms>(config_.backoff_max).count())};
  const RedisValue v = co_await eval(kGuess, std::move(address), std::move(args));
  co_return v.integer;
}

// Here the third argument is the number of rooms to keep, not per_minute. The reply is dropped,
// but a failure in eval still reaches the caller.
asio::awaitable<void> RedisGuessTable::remember_room(std::string address, std::string room) {
  if (config_.per_minute == 0) co_return;
  std::vector<std::string> args{std::move(room),
                                std::to_string(std::chrono::duration_cast<Ms>(GuessLimiter::kKnownFor).count()),
                                std::to_string(GuessLimiter::kKnownRooms)};
  co_await eval(kRemember, std::move(address), std::move(args));
}

}  // namespace nidora::relay
