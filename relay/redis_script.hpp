#pragma once
// A Lua script run by its digest (EVALSHA), its text sent only when Redis does not have it (a
// restarted or flushed Redis), for the state the relay keeps in Redis.

#include "redis_client.hpp"

#include <string>
#include <vector>

namespace nidora::relay {

struct RedisScript {
  explicit RedisScript(std::string script_text);
  std::string text;
  std::string sha;  // SHA-1 of the text, hex
};

// Runs `script` with `keys` and then `args`. An error reply, a lost connection or a missing
// answer throws StoreUnavailable.
boost::asio::awaitable<RedisValue> run_script(RedisClient& redis, const RedisScript& script,
                                              std::vector<std::string> keys, std::vector<std::string> args);

// A plain command with the same failure handling.
boost::asio::awaitable<RedisValue> run_command(RedisClient& redis, std::vector<std::string> command);

}  // namespace nidora::relay
