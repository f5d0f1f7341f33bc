/*
 * Sends plain commands and digest-addressed Lua scripts to Redis, and turns both a thrown
 * RedisError and an error reply into StoreUnavailable so that callers have one failure to handle.
 */
#include "redis_script.hpp"

#include "room_store.hpp"

#include <openssl/sha.h>

#include <cstdio>

namespace nidora::relay {

namespace asio = boost::asio;

RedisScript::RedisScript(std::string script_text) : text(std::move(script_text)) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  char hex[2 * SHA_DIGEST_LENGTH + 1];
  // Each byte writes two digits and a terminator that the next round overwrites: byte 0x0a gives
  // "0a", and the last terminator lands in the extra slot of hex.
  for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  sha = hex;
}

asio::awaitable<RedisValue> run_command(RedisClient& redis, std::vector<std::string> command) {
  RedisValue reply;
  try {
    reply = co_await redis.command(std::move(command));
  } catch (const RedisError& e) {
    throw StoreUnavailable(e.what());
  }
  if (reply.is_error()) throw StoreUnavailable("redis: " + reply.str);
  co_return reply;
}

asio::awaitable<RedisValue> run_script(RedisClient& redis, const RedisScript& script, std::vector<std::string> keys,
                                       std::vector<std::string> args) {
  std::vector<std::string> argv{"EVALSHA", script.sha, std::to_string(keys.size())};
  argv.reserve(3 + keys.size() + args.size());
  for (auto& k : keys) argv.push_back(std::move(k));
  for (auto& a : args) argv.push_back(std::move(a));
  RedisValue reply;
  try {
    reply = co_await redis.command(argv);
    // argv was passed without a move above because this branch reuses its keys and arguments. Only
    // the command name and the script slot change, so the key count stays valid.
    if (reply.is_error() && reply.str.rfind("NOSCRIPT", 0) == 0) {
      argv[0] = "EVAL";  // also stores it for the next EVALSHA
      argv[1] = script.text;
      reply = co_await redis.command(std::move(argv));
    }
  } catch (const RedisError& e) {
    throw StoreUnavailable(e.what());
  }
  if (reply.is_error()) throw StoreUnavailable("redis: " + reply.str);
  co_return reply;
}

}  // namespace nidora::relay
