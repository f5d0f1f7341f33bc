#include "armed_state.hpp"

#include "log.hpp"
#include "redis_script.hpp"
#include "room_store.hpp"

#include <boost/asio/co_spawn.hpp>

namespace nidora::relay {

namespace asio = boost::asio;

// Arguments come by value because the coroutine body starts when awaited, by which time a caller's
// temporaries could be gone.
asio::awaitable<bool> SqliteArmedState::armed(std::string room) { co_return store_.armed(room); }

asio::awaitable<void> SqliteArmedState::set_armed(std::string room, bool armed, std::string device_token,
                                                  std::string platform) {
  store_.set_armed(room, armed, device_token, platform);
  co_return;
}

asio::awaitable<std::vector<DeviceRegistration>> SqliteArmedState::devices(std::string room) {
  co_return store_.devices(room);
}

// Runs inline, so a failing DELETE throws at the caller, where the Redis variant logs its failure.
void SqliteArmedState::forget_device(const std::string& room, const std::string& device_token) {
  store_.remove_device(room, device_token);
}

asio::awaitable<std::size_t> SqliteArmedState::prune(std::chrono::seconds unused_for) {
  co_return store_.prune(unused_for);
}

namespace {

// One step, so that two processes registering at once keep the bound. The order counter makes
// "newest" exact where clocks would tie.
// A use only moves a room's score forward, so relays whose clocks differ a little never make a
// room look older than it is.
const RedisScript kSetArmed{R"lua(
local armed_key, devices_key, platforms_key, order_key, used_key = KEYS[1], KEYS[2], KEYS[3], KEYS[4], KEYS[5]
local room, armed, token, platform, keep, now = ARGV[1], ARGV[2], ARGV[3], ARGV[4], tonumber(ARGV[5]), ARGV[6]
redis.call('HSET', armed_key, room, armed)
redis.call('ZADD', used_key, 'GT', now, room)
if token ~= '' then
  redis.call('ZADD', devices_key, redis.call('INCR', order_key), token)
  redis.call('HSET', platforms_key, token, platform)
  local old = redis.call('ZRANGE', devices_key, 0, -(keep + 1))
  for _, t in ipairs(old) do
    redis.call('ZREM', devices_key, t)
    redis.call('HDEL', platforms_key, t)
  end
end
return 1
)lua"};

// A room never armed stays unknown: asking about it leaves nothing behind.
const RedisScript kArmed{R"lua(
local armed = redis.call('HGET', KEYS[1], ARGV[1])
if armed then redis.call('ZADD', KEYS[2], 'GT', ARGV[2], ARGV[1]) end
return armed
)lua"};

// Replies with token and platform alternating, lowest score first. HGET gives false for a missing
// field, and `or ''` turns that into an empty string, so the pairs stay complete.
const RedisScript kDevices{R"lua(
local tokens = redis.call('ZRANGE', KEYS[1], 0, -1)
local out = {}
for _, t in ipairs(tokens) do
  out[#out + 1] = t
  out[#out + 1] = redis.call('HGET', KEYS[2], t) or ''
end
return out
)lua"};

const RedisScript kForget{R"lua(
redis.call('ZREM', KEYS[1], ARGV[1])
redis.call('HDEL', KEYS[2], ARGV[1])
return 1
)lua"};

// Checks the room's last use again: another relay may have used it since it was listed.
const RedisScript kPruneRoom{R"lua(
local used = redis.call('ZSCORE', KEYS[2], ARGV[1])
if not used or tonumber(used) >= tonumber(ARGV[2]) then return 0 end
redis.call('HDEL', KEYS[1], ARGV[1])
redis.call('ZREM', KEYS[2], ARGV[1])
redis.call('DEL', KEYS[3], KEYS[4])
return 1
)lua"};

}  // namespace

RedisArmedState::RedisArmedState(asio::any_io_executor executor, RedisClient& redis, std::string prefix,
                                 ArmedStore::UnixClock clock)
    : executor_(std::move(executor)), redis_(redis), prefix_(std::move(prefix)), clock_(std::move(clock)) {}

asio::awaitable<bool> RedisArmedState::armed(std::string room) {
  std::vector<std::string> keys{prefix_ + "armed", prefix_ + "armed_used"};
  std::vector<std::string> args{std::move(room), std::to_string(clock_())};
  const RedisValue v = co_await run_script(redis_, kArmed, std::move(keys), std::move(args));
  co_return v.type == RedisValue::Type::string && v.str == "1";
}

asio::awaitable<void> RedisArmedState::set_armed(std::string room, bool armed, std::string device_token,
                                                 std::string platform) {
  std::vector<std::string> keys{prefix_ + "armed", prefix_ + "devices:" + room, prefix_ + "platforms:" + room,
                                prefix_ + "device_order", prefix_ + "armed_used"};
  std::vector<std::string> args{room, armed ? "1" : "0", std::move(device_token), std::move(platform),
                                std::to_string(ArmedStore::kMaxDevicesPerRoom), std::to_string(clock_())};
  co_await run_script(redis_, kSetArmed, std::move(keys), std::move(args));
}

asio::awaitable<std::vector<DeviceRegistration>> RedisArmedState::devices(std::string room) {
  std::vector<std::string> keys{prefix_ + "devices:" + room, prefix_ + "platforms:" + room};
  std::vector<std::string> no_args;
  RedisValue v = co_await run_script(redis_, kDevices, std::move(keys), std::move(no_args));
  std::vector<DeviceRegistration> out;
  // An empty reply skips the loop, and an unpaired last element is left out.
  for (std::size_t i = 0; i + 1 < v.elements.size(); i += 2)
    out.push_back({std::move(v.elements[i].str), std::move(v.elements[i + 1].str)});
  co_return out;
}

void RedisArmedState::forget_device(const std::string& room, const std::string& device_token) {
  std::vector<std::string> keys{prefix_ + "devices:" + room, prefix_ + "platforms:" + room};
  std::vector<std::string> args{device_token};
  // The handler runs after this method has returned, so it holds its own copy of room.
  asio::co_spawn(executor_, run_script(redis_, kForget, std::move(keys), std::move(args)),
                 [room](std::exception_ptr failed, const RedisValue&) {
    if (!failed) return;
    try {
      std::rethrow_exception(failed);
    } catch (const std::exception& e) {
      // The token itself is a secret: only the room is named.
      log_event("device_forget_failed", {{"room", room}, {"what", e.what()}});
    }
  });
}

asio::awaitable<std::size_t> RedisArmedState::prune(std::chrono::seconds unused_for) {
  const std::string cutoff = std::to_string(clock_() - unused_for.count());
  std::vector<std::string> command{"ZRANGEBYSCORE", prefix_ + "armed_used", "-inf", "(" + cutoff,
                                   "LIMIT", "0", std::to_string(ArmedStore::kPruneBatch)};
  const RedisValue stale = co_await run_command(redis_, std::move(command));
  std::size_t pruned = 0;
  for (const RedisValue& room : stale.elements) {
    std::vector<std::string> keys{prefix_ + "armed", prefix_ + "armed_used", prefix_ + "devices:" + room.str,
                                  prefix_ + "platforms:" + room.str};
    std::vector<std::string> args{room.str, cutoff};
    const RedisValue gone = co_await run_script(redis_, kPruneRoom, std::move(keys), std::move(args));
    pruned += gone.integer == 1 ? 1 : 0;
  }
  co_return pruned;
}

}  // namespace nidora::relay
