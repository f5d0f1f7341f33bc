#pragma once
// A Redis connection driven by the relay's event loop: hiredis's asynchronous context with its
// socket watched through Asio, so no call ever blocks the loop. Commands are awaitable and fail at
// once while the connection is down, or after a time limit when Redis does not answer; the
// connection comes back by itself with a growing pause between attempts.

#include <utility>  // boost/asio/awaitable.hpp 1.74 uses std::exchange without it

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct redisAsyncContext;

namespace nidora::relay {

// redis://[[user]:password@]host[:port][/db]
struct RedisEndpoint {
  std::string host;
  std::uint16_t port = 6379;
  int db = 0;
  std::string user;
  std::string password;

  // The URL without its credentials, for log lines.
  std::string redacted() const;
};

// Empty with `why` set when the URL is not one we accept.
std::optional<RedisEndpoint> parse_redis_url(std::string_view url, std::string* why = nullptr);

struct RedisSettings {
  std::chrono::milliseconds command_timeout{2'000};  // no answer by then: the command fails
  std::chrono::milliseconds reconnect_min{100};      // first pause after a lost connection
  std::chrono::milliseconds reconnect_max{2'000};    // the pause doubles up to this
};

// The connection is down, Redis did not answer in time, or it answered with an error.
class RedisError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RedisValue {
  enum class Type { nil, integer, string, status, error, array };
  Type type = Type::nil;
  long long integer = 0;
  std::string str;  // string, status and error replies
  std::vector<RedisValue> elements;

  bool is_error() const { return type == Type::error; }
};

class RedisClient {
 public:
  using MessageHandler = std::function<void(std::string_view channel, std::string_view message)>;

  // `name` tells this connection apart in log lines ("commands", "wakes").
  RedisClient(boost::asio::any_io_executor executor, RedisEndpoint endpoint, RedisSettings settings, std::string name);
  ~RedisClient();
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  // Makes this a subscriber connection: on every (re)connection it subscribes to `pattern`, then
  // calls `on_subscribed` (messages published while it was down are lost: recheck), and hands
  // each message to `on_message`. Call before start(); such a client runs no other commands.
  void subscribe_pattern(std::string pattern, MessageHandler on_message, std::function<void()> on_subscribed);

  void start();
  // Closes the connection for good (pending commands fail). Call while the event loop still
  // exists: the socket belongs to it.
  void stop();

  // Sends one command. An error reply comes back as a value (see RedisValue::is_error); a lost
  // connection or a missing answer throws RedisError.
  boost::asio::awaitable<RedisValue> command(std::vector<std::string> args);

  bool connected() const { return state_ == State::up; }

 private:
  enum class State { down, connecting, up };
  struct Watcher;
  struct Op;

  void connect();
  void drop(const std::string& why);
  void on_gone();
  void schedule_reconnect();
  void after_connect();

  static void on_connect(const redisAsyncContext* ctx, int status);
  static void on_reply(redisAsyncContext* ctx, void* reply, void* privdata);
  static void on_setup_reply(redisAsyncContext* ctx, void* reply, void* privdata);
  static void on_pattern_message(redisAsyncContext* ctx, void* reply, void* privdata);

  boost::asio::any_io_executor executor_;
  RedisEndpoint endpoint_;
  RedisSettings settings_;
  std::string name_;
  redisAsyncContext* ctx_ = nullptr;
  std::shared_ptr<Watcher> watcher_;
  State state_ = State::down;
  boost::asio::steady_timer reconnect_timer_;
  std::chrono::milliseconds backoff_;
  std::string last_error_ = "not connected yet";
  bool closing_ = false;

  std::string pattern_;
  MessageHandler on_message_;
  std::function<void()> on_subscribed_;
};

}  // namespace nidora::relay
