#pragma once
// Turns one HTTP request into one answer: method and path, the access token, then the JSON
// actions. A poll may be held here until something arrives for its peer.

#include "armed_state.hpp"
#include "config.hpp"
#include "push_sender.hpp"
#include "guess_table.hpp"
#include "log.hpp"
#include "rate_budget.hpp"
#include "rate_limiter.hpp"
#include "room_store.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>

namespace nidora::relay {

struct Reply {
  unsigned status = 200;
  std::string body;
  std::int64_t retry_after = 0;  // seconds, for 429
  bool preflight = false;        // CORS preflight answer (204, no body)
};

Reply error_reply(unsigned status, std::string_view code, std::string_view message);

// Whom a request is counted against by the per-address limits.
struct Caller {
  std::string address;  // the address key (IPv6 by /64)
  bool exempt = false;  // a loopback client of a relay run with --guess-exempt-loopback
  bool local = false;   // on this machine (behind our proxies: the client they name)
};

// Lets a held request learn that its client closed the connection in the meantime.
struct ClientWatch {
  bool gone = false;
  std::function<void()> on_gone;  // set while a poll is held
};

class Router {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  // `shared_limits`: the Redis that relay processes sharing rooms also keep their budgets in.
  Router(const Options& options, boost::asio::any_io_executor executor, RoomStore& store, ArmedState& armed,
         PushSender& push, RedisClient* shared_limits = nullptr);

  // Consumes the request's body. A held poll ends early when `watch` reports its client gone.
  boost::asio::awaitable<Reply> handle(Request& request, const Caller& caller, ClientWatch* watch = nullptr);

  // Answers every held poll at once (shutdown).
  void release_all();
  // Shutting down: answers should close their connections.
  bool stopping() const { return stopping_; }

 private:
  struct Parked;

  boost::asio::awaitable<Reply> dispatch(nlohmann::ordered_json body, const Caller& caller, ClientWatch* watch);
  boost::asio::awaitable<Reply> join(const nlohmann::ordered_json& body, const Caller& caller);
  boost::asio::awaitable<Reply> send(const nlohmann::ordered_json& body, const Caller& caller);
  boost::asio::awaitable<Reply> hangup(const nlohmann::ordered_json& body, const Caller& caller);
  boost::asio::awaitable<Reply> poll(nlohmann::ordered_json body, const Caller& caller, ClientWatch* watch);
  boost::asio::awaitable<Reply> set_armed(const nlohmann::ordered_json& body, const Caller& caller);
  boost::asio::awaitable<Reply> get_armed(const nlohmann::ordered_json& body, const Caller& caller);
  boost::asio::awaitable<Reply> motion_alert(const nlohmann::ordered_json& body, const Caller& caller);

  // Guess accounting for an action that lands in `room`; returns an error reply or nothing.
  boost::asio::awaitable<std::optional<Reply>> refuse_guess(const Caller& caller, const std::string& room,
                                                            bool counts_as_guess);
  boost::asio::awaitable<std::optional<Reply>> check_refused(const Caller& caller, const std::string& room);
  // The caller met a camera station in `room` (or is one).
  boost::asio::awaitable<void> remember_room(const Caller& caller, const std::string& room);
  // Every join, and every poll or send that makes its peer a member, spends the address's join
  // budget: rooms and memberships cost the same whichever action makes them.
  boost::asio::awaitable<std::optional<Reply>> spend_join(const Caller& caller);
  // The answer to a refused admission, the same whichever action was refused.
  Reply refuse_admission(AdmitError error, const Caller& caller) const;

  bool token_ok(std::string_view query) const;

  const Options& options_;
  boost::asio::any_io_executor executor_;
  RoomStore& store_;
  ArmedState& armed_;
  PushSender& push_;
  std::unique_ptr<GuessTable> guesses_;
  std::unique_ptr<RateBudget> joins_;
  std::unique_ptr<RateBudget> alerts_;  // keyed by room
  std::array<unsigned char, 32> token_digest_{};
  std::unordered_map<std::string, Parked*> parked_;
  std::minstd_rand hold_random_{std::random_device{}()};
  ThrottledLog store_failures_{"store_unavailable"};
  bool stopping_ = false;

 public:
  std::size_t held_polls() const { return parked_.size(); }
  void prune_limits(GuessLimiter::Clock::time_point now) {
    guesses_->prune(now);
    joins_->prune(now);
    alerts_->prune(now);
  }
};

// Whether a request path is the JSON endpoint's. Behind a reverse proxy the endpoint may sit
// under a prefix ("/nidora/signal.php").
bool is_endpoint_path(std::string_view path);

// Exposed for unit tests.
std::string percent_decode(std::string_view in);
std::string query_param(std::string_view query, std::string_view name);
bool json_depth_ok(std::string_view text, int max_depth);
// How long a poll with nothing due is held: `hold` less `unit` (0..1) of its last `spread` part.
std::chrono::milliseconds spread_hold(std::chrono::milliseconds hold, double spread, double unit);

}  // namespace nidora::relay
