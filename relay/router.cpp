/*
 * Answers the relay's HTTP requests by turning a JSON body into calls on the room store, the armed
 * flags and the push sender. handle() checks method, path, token and JSON, and dispatch() then
 * picks the handler by the action field. The room handlers work in a fixed order: check the
 * fields, see whether the address is currently refused, read the room's status, charge the limits,
 * act on the store. poll() is the one that parks: it keeps a Parked object in its coroutine frame
 * and registers it in parked_, where a newer poll of the same peer or release_all() can wake it.
 */
#include "router.hpp"

#include "log.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cmath>

namespace nidora::relay {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using json = nlohmann::ordered_json;

namespace {

// send() passes the message to dump(), which recurses once per nesting level, so this bound also
// limits stack use there.
constexpr int kMaxJsonDepth = 32;
constexpr std::size_t kMaxPeerId = 64;
constexpr std::size_t kMaxDeviceToken = 4096;
constexpr std::size_t kMaxPlatform = 32;
constexpr std::size_t kMaxLabel = 200;
constexpr std::string_view kEndpoint = "/signal.php";

std::array<unsigned char, 32> digest(std::string_view text) {
  std::array<unsigned char, 32> out{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
  return out;
}

// The status is left at Reply's default; error_reply() is the one that sets it.
Reply ok_reply(json body) {
  Reply r;
  r.body = body.dump();
  return r;
}

Reply bad_request(std::string_view code, std::string_view message) { return error_reply(400, code, message); }

// A field check either yields the value or the answer to give instead.
template <class T>
struct Field {
  T value{};
  std::optional<Reply> error;
};

// The room stays a string so that leading zeros survive: "012345" is accepted as it is, while the
// JSON number 123456 gets wrong_type.
Field<std::string> room_field(const json& body) {
  auto it = body.find("roomId");
  if (it == body.end()) return {{}, bad_request("missing_field", "roomId is required")};
  if (!it->is_string()) return {{}, bad_request("wrong_type", "roomId must be a string")};
  const auto& s = it->get_ref<const std::string&>();
  if (s.size() != 6 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {{}, bad_request("bad_room", "roomId must be exactly 6 digits")};
  return {s, std::nullopt};
}

// The id alphabet has no '/', which poll() relies on when it joins room and peer into one key, and
// no empty id, which lets an empty string mean "no peer" elsewhere.
bool valid_peer_id(const std::string& s) {
  return !s.empty() && s.size() <= kMaxPeerId && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

// For an optional key, absent and null both give an empty value without an error, which callers
// read as "no single addressee". An empty string in the request is refused with bad_peer_id, so it
// can't be mistaken for that. A required key set to null falls through to wrong_type.
Field<std::string> peer_field(const json& body, const char* key, bool required) {
  auto it = body.find(key);
  if (it == body.end() || (!required && it->is_null())) {
    if (required) return {{}, bad_request("missing_field", std::string(key) + " is required")};
    return {};
  }
  if (!it->is_string()) return {{}, bad_request("wrong_type", std::string(key) + " must be a string")};
  const auto& s = it->get_ref<const std::string&>();
  if (!valid_peer_id(s))
    return {{}, bad_request("bad_peer_id", std::string(key) + " must be 1 to 64 letters, digits, '-' or '_'")};
  return {s, std::nullopt};
}

Field<Role> role_field(const json& body) {
  auto it = body.find("fromRole");
  if (it == body.end()) return {{}, bad_request("missing_field", "fromRole is required")};
  if (!it->is_string()) return {{}, bad_request("wrong_type", "fromRole must be a string")};
  const auto& s = it->get_ref<const std::string&>();
  if (s == "baby") return {Role::baby, std::nullopt};
  if (s == "parent") return {Role::parent, std::nullopt};
  return {{}, bad_request("bad_role", "fromRole must be \"baby\" or \"parent\"")};
}

// Absent and null give an empty text. The limit counts bytes, not characters: with max 200, a
// label of 101 two-byte letters is 202 bytes and is refused.
Field<std::string> text_field(const json& body, const char* key, std::size_t max) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return {};
  if (!it->is_string()) return {{}, bad_request("wrong_type", std::string(key) + " must be a string")};
  const auto& s = it->get_ref<const std::string&>();
  if (s.size() > max) return {{}, bad_request("too_long", std::string(key) + " is too long")};
  return {s, std::nullopt};
}

// Who a room request comes from, as the request says.
struct Sender {
  std::string room;
  Role role{};
  std::string peer;
};

// The first bad field decides the answer, in the order room, role, peer. The values are copied out
// of the body, so poll() can drop the body afterwards and keep using them.
Field<Sender> sender_fields(const json& body) {
  auto room = room_field(body);
  if (room.error) return {{}, room.error};
  auto role = role_field(body);
  if (role.error) return {{}, role.error};
  auto peer = peer_field(body, "fromPeerId", true);
  if (peer.error) return {{}, peer.error};
  return {{room.value, role.value, peer.value}, std::nullopt};
}

// A viewer landing in a room without a camera station is trying a PIN. So is a "station" landing
// in a room where anyone is already waiting: it would be offered to the viewers there.
bool is_guess(Role role, const RoomStatus& status) {
  // A parent entering a room that has a station gives false, and so does a baby opening an empty
  // room. A baby entering a room with a waiting parent gives true.
  return role == Role::parent ? !status.station_present : status.others_present;
}

Reply role_mismatch() {
  return bad_request("role_mismatch", "fromRole differs from the role this peer was admitted with");
}

// Call it with a real error: whatever isn't matched above the last line, none included, is
// answered as relay_full.
Reply admit_error(AdmitError e, std::chrono::milliseconds peer_timeout) {
  if (e == AdmitError::room_full) return error_reply(409, "room_full", "this room has no space for another peer");
  if (e == AdmitError::role_mismatch) return role_mismatch();
  if (e == AdmitError::too_many_rooms) {
    Reply r = error_reply(429, "too_many_rooms", "too many rooms open from this address; wait and retry");
    // A room goes once its members have been silent this long.
    r.retry_after = std::chrono::ceil<std::chrono::seconds>(peer_timeout).count();
    // The wait is rounded up to whole seconds, so a timeout of 90500 ms asks the client to wait 91
    // s rather than return half a second early.
    return r;
  }
  return error_reply(503, "relay_full", "the relay holds as many rooms as it may");
}

// A member keeps the role it was admitted with; receivers rely on fromRole.
bool role_conflict(Role role, const RoomStatus& status) { return status.peer_present && status.peer_role != role; }

// A null `shared` selects the in-process table; otherwise the table is built on the given Redis
// client. make_budget() chooses the same way.
std::unique_ptr<GuessTable> make_guess_table(RedisClient* shared, GuessLimiter::Config config) {
  if (shared) return std::make_unique<RedisGuessTable>(*shared, config);
  return std::make_unique<LocalGuessTable>(config);
}

std::unique_ptr<RateBudget> make_budget(RedisClient* shared, const char* name, unsigned per_minute) {
  if (shared) return std::make_unique<RedisRateBudget>(*shared, name, per_minute);
  return std::make_unique<LocalRateBudget>(per_minute);
}

}  // namespace

Reply error_reply(unsigned status, std::string_view code, std::string_view message) {
  Reply r;
  r.status = status;
  json body;
  // ordered_json keeps insertion order, so clients see ok, error and message in this sequence.
  body["ok"] = false;
  body["error"] = code;
  body["message"] = message;
  r.body = body.dump();
  return r;
}

// Matches the end of the path, so the relay can sit under a prefix: "/cam/signal.php" passes. The
// slash belongs to the suffix, so "/mysignal.php" does not.
bool is_endpoint_path(std::string_view path) {
  return path.size() >= kEndpoint.size() && path.substr(path.size() - kEndpoint.size()) == kEndpoint;
}

// Decodes form style: "a%2Bb+c" becomes "a+b c". A '%' without two hex digits after it is kept as
// a plain character instead of failing, so "5%" and "%zz" come back unchanged.
std::string percent_decode(std::string_view in) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i] == '+' ? ' ' : in[i]);
  }
  return out;
}

// The first pair with a matching name wins, and names are decoded before the comparison. A name
// without '=' and a name that isn't there both give an empty string, so callers can't tell the two
// apart.
std::string query_param(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    if (percent_decode(pair.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// Scans without parsing, so it can run ahead of the parser. Brackets inside strings don't count,
// and the escape flag keeps a \" from ending the string early. With max_depth 2, [[1]] passes and
// [[[1]]] stops at the third bracket. Malformed text may pass here; the parser refuses it next.
bool json_depth_ok(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') --depth;
  }
  return true;
}

// Shortens the hold by a random share of its last part and never lengthens it. With hold 25000 ms,
// spread 0.2 and unit 0.5 the cut is 2500 ms and the result 22500 ms. Both factors are clamped to
// 0..1, so the result stays between zero and the full hold.
std::chrono::milliseconds spread_hold(std::chrono::milliseconds hold, double spread, double unit) {
  const double cut = std::clamp(unit, 0.0, 1.0) * std::clamp(spread, 0.0, 1.0) * static_cast<double>(hold.count());
  return hold - std::chrono::milliseconds(std::llround(cut));
}

// One held poll. It lives in the frame of the poll() coroutine while parked_ and the wake
// callbacks refer to it by address, so they must let go before that frame ends.
struct Router::Parked {
  explicit Parked(asio::any_io_executor ex) : timer(std::move(ex)) {}
  void wake() {
    woken = true;
    timer.cancel();
  }
  asio::steady_timer timer;
  // Remembers a wake that comes while no wait is pending, when cancelling the timer has no effect.
  // poll() clears it after each round.
  bool woken = false;
  // Set once a newer poll of the same peer exists and not cleared again: this poll fetches a last
  // time and then answers.
  bool superseded = false;
};

Router::Router(const Options& options, asio::any_io_executor executor, RoomStore& store, ArmedState& armed,
               PushSender& push, RedisClient* shared_limits)
    : options_(options),
      executor_(std::move(executor)),
      store_(store),
      armed_(armed),
      push_(push),
      guesses_(make_guess_table(shared_limits, {options.guess_limit, options.guess_backoff, options.guess_backoff_max})),
      joins_(make_budget(shared_limits, "joins", options.join_limit)),
      alerts_(make_budget(shared_limits, "alerts", options.alert_limit)),
      token_digest_(digest(options.token)) {}

bool Router::token_ok(std::string_view query) const {
  // Comparing digests keeps the time independent of where, and whether, the texts differ.
  const auto given = digest(query_param(query, "token"));
  return CRYPTO_memcmp(given.data(), token_digest_.data(), given.size()) == 0;
}

asio::awaitable<Reply> Router::handle(Request& request, const Caller& caller, ClientWatch* watch) {
  const std::string_view target(request.target().data(), request.target().size());
  const auto qmark = target.find('?');
  const std::string_view path = target.substr(0, qmark);
  const std::string_view query = qmark == std::string_view::npos ? std::string_view() : target.substr(qmark + 1);

  // Answered ahead of the path and token checks: a browser sends its real request only after the
  // preflight has succeeded.
  if (request.method() == http::verb::options) {
    Reply r;
    r.status = 204;
    r.preflight = true;
    co_return r;
  }
  if (!is_endpoint_path(path))
    co_return error_reply(404, "not_found", "the relay answers at /signal.php");
  if (!token_ok(query)) co_return error_reply(403, "forbidden", "missing or wrong access token");

  if (request.method() == http::verb::get) {
    json health{{"ok", true}};
    // For this machine only (monitoring, tests): how busy the relay is is nobody else's business.
    if (caller.local) health["held_polls"] = held_polls();
    co_return ok_reply(std::move(health));
  }
  if (request.method() != http::verb::post)
    co_return error_reply(405, "method_not_allowed", "use GET, POST or OPTIONS");

  const std::string& text = request.body();
  if (!json_depth_ok(text, kMaxJsonDepth)) co_return bad_request("too_deep", "the JSON body nests too deeply");
  // With exceptions turned off, a syntax error gives a discarded value, tested below. `text`
  // refers to the request's body and is empty after the swap, so nothing may read it from there
  // on.
  json body = json::parse(text, nullptr, false);
  // A poll may be held for a long time: keep neither the text nor, below, the parsed body.
  std::string().swap(request.body());
  if (body.is_discarded()) co_return bad_request("malformed_json", "the body is not valid JSON");
  if (!body.is_object()) co_return bad_request("not_an_object", "the body must be a JSON object");
  std::string failure;
  // A StoreUnavailable from any step of an action, even in the middle of a held poll, becomes a
  // 503 here. Other exceptions pass on to the caller of handle().
  try {
    co_return co_await dispatch(std::move(body), caller, watch);
  } catch (const StoreUnavailable& e) {
    failure = e.what();
  }
  store_failures_.note({{"what", failure}});
  co_return error_reply(503, "store_unavailable", "the relay cannot reach its room store; retry shortly");
}

asio::awaitable<Reply> Router::dispatch(json body, const Caller& caller, ClientWatch* watch) {
  auto it = body.find("action");
  if (it == body.end()) co_return bad_request("missing_action", "action is required");
  if (!it->is_string()) co_return bad_request("wrong_type", "action must be a string");
  const auto& action = it->get_ref<const std::string&>();
  // poll() takes the body by value so that it can free it while waiting. `action` refers into that
  // body and must not be read after this move. The other handlers borrow the body, which this
  // frame keeps alive until they finish.
  if (action == "poll") co_return co_await poll(std::move(body), caller, watch);
  if (action == "send") co_return co_await send(body, caller);
  if (action == "join") co_return co_await join(body, caller);
  if (action == "hangup") co_return co_await hangup(body, caller);
  if (action == "set_armed") co_return co_await set_armed(body, caller);
  if (action == "get_armed") co_return co_await get_armed(body, caller);
  if (action == "motion_alert") co_return co_await motion_alert(body, caller);
  co_return bad_request("unknown_action", "unknown action");
}

namespace {
Reply too_many_guesses(std::int64_t secs) {
  Reply r = error_reply(429, "too_many_guesses", "too many rooms tried from this address; wait and retry");
  r.retry_after = secs;
  return r;
}
}  // namespace

// Runs before a handler touches the store, so a refused address costs no status lookup. An empty
// optional means "go on", here and in the two similar helpers below.
asio::awaitable<std::optional<Reply>> Router::check_refused(const Caller& caller, const std::string& room) {
  if (caller.exempt) co_return std::nullopt;
  const std::int64_t secs = co_await guesses_->refused_for(caller.address, room);
  if (secs > 0) co_return too_many_guesses(secs);
  co_return std::nullopt;
}

// `counts` is the caller's verdict on whether this request is a guess; when false, the table isn't
// touched. Zero seconds lets the request continue. The log entry is written here and not in
// check_refused(), so repeated requests during a refusal add no guess_limit lines.
asio::awaitable<std::optional<Reply>> Router::refuse_guess(const Caller& caller, const std::string& room,
                                                           bool counts) {
  if (!counts || caller.exempt) co_return std::nullopt;
  const std::int64_t secs = co_await guesses_->guess(caller.address, room);
  if (secs == 0) co_return std::nullopt;
  log_event("guess_limit", {{"address", caller.address}});
  co_return too_many_guesses(secs);
}

asio::awaitable<void> Router::remember_room(const Caller& caller, const std::string& room) {
  co_await guesses_->remember_room(caller.address, room);
}

// One budget per address, shared by join(), by send() from a peer that is no member and by poll()
// from a peer that is neither member nor just gone. Zero means the join fits the budget; otherwise
// the value is the number of seconds to wait.
asio::awaitable<std::optional<Reply>> Router::spend_join(const Caller& caller) {
  if (caller.exempt) co_return std::nullopt;
  const std::int64_t wait = co_await joins_->spend(caller.address);
  if (wait == 0) co_return std::nullopt;
  Reply r = error_reply(429, "too_many_joins", "too many joins from this address; wait and retry");
  r.retry_after = wait;
  co_return r;
}

Reply Router::refuse_admission(AdmitError error, const Caller& caller) const {
  if (error == AdmitError::too_many_rooms) log_event("room_limit", {{"address", caller.address}});
  return admit_error(error, options_.peer_timeout);
}

asio::awaitable<Reply> Router::join(const json& body, const Caller& caller) {
  auto m = sender_fields(body);
  if (m.error) co_return *m.error;
  const auto& [room, role, peer] = m.value;
  if (const auto refused = co_await check_refused(caller, room)) co_return *refused;
  const RoomStatus status = co_await store_.status(room, peer);
  // Tested before the budgets, so a request under the wrong role spends neither a join nor a
  // guess.
  if (role_conflict(role, status)) co_return role_mismatch();
  if (const auto refused = co_await spend_join(caller)) co_return *refused;
  if (const auto refused = co_await refuse_guess(caller, room, is_guess(role, status))) co_return *refused;

  // Other requests can run during the awaits above, so the status read there may be out of date.
  // The store checks role and limits again in one step, and the code below uses the status that
  // step returned.
  const ActionResult joined = co_await store_.join(room, role, peer, caller.address);
  if (joined.admission.error != AdmitError::none) co_return refuse_admission(joined.admission.error, caller);
  if (joined.status.station_present || role == Role::baby)
    co_await remember_room(caller, room);
  co_return ok_reply(json{{"ok", true}});
}

asio::awaitable<Reply> Router::send(const json& body, const Caller& caller) {
  auto m = sender_fields(body);
  if (m.error) co_return *m.error;
  const auto& [room, role, peer] = m.value;
  // Every field of the message is checked before any limit or store call, so a malformed send
  // costs the address nothing.
  auto to = peer_field(body, "toPeerId", false);
  if (to.error) co_return *to.error;

  auto msg_it = body.find("message");
  if (msg_it == body.end()) co_return bad_request("missing_field", "message is required");
  if (!msg_it->is_object()) co_return bad_request("wrong_type", "message must be a JSON object");
  const json& message = *msg_it;
  auto type = message.find("type");
  if (type == message.end() || !type->is_string())
    co_return bad_request("wrong_type", "message.type must be a string");
  // The relay vouches for who sent what and to which room: a message may not claim otherwise.
  if (auto f = message.find("fromPeerId"); f != message.end() && !f->is_null() && *f != peer)
    co_return bad_request("sender_mismatch", "message.fromPeerId differs from fromPeerId");
  // An absent, null or empty roomId makes no claim and is accepted; any other value has to equal
  // the request's room.
  if (auto r = message.find("roomId"); r != message.end() && !r->is_null() && *r != "" && *r != room)
    co_return bad_request("room_mismatch", "message.roomId differs from roomId");
  if (auto r = message.find("fromRole"); r != message.end() && !r->is_null() && *r != role_name(role))
    co_return bad_request("role_mismatch", "message.fromRole differs from fromRole");
  // The addressee may stand in the request, in the message or in both. If one place names it, that
  // one is used; "a" in one and "b" in the other is refused. Empty after this block means everyone
  // else in the room.
  std::string addressee = to.value;
  if (auto t = message.find("toPeerId"); t != message.end() && !t->is_null()) {
    if (!t->is_string() || !valid_peer_id(t->get<std::string>()))
      co_return bad_request("bad_peer_id", "message.toPeerId must be a peer id");
    if (!addressee.empty() && *t != addressee)
      co_return bad_request("addressee_mismatch", "message.toPeerId differs from toPeerId");
    addressee = t->get<std::string>();
  }

  if (const auto refused = co_await check_refused(caller, room)) co_return *refused;
  const RoomStatus status = co_await store_.status(room, peer);
  if (role_conflict(role, status)) co_return role_mismatch();
  // A current member pays nothing, so ordinary signalling between admitted peers isn't slowed by
  // the join budget or the guess limit.
  if (!status.peer_present) {
    // A sender the relay has forgotten (silence, restart) is taken back without telling anyone.
    if (const auto refused = co_await spend_join(caller)) co_return *refused;
    if (const auto refused = co_await refuse_guess(caller, room, is_guess(role, status))) co_return *refused;
  }
  // The parser has already refused invalid UTF-8, on which dump() would throw. The result is
  // pasted unparsed into poll replies, so it has to be complete JSON.
  std::string encoded = message.dump();
  const ActionResult sent = co_await store_.send(room, role, peer, caller.address, addressee, std::move(encoded));
  if (sent.admission.error != AdmitError::none) co_return refuse_admission(sent.admission.error, caller);
  if (sent.status.station_present || role == Role::baby)
    co_await remember_room(caller, room);
  if (sent.cursor == 0) co_return error_reply(503, "relay_full", "the relay holds as many messages as it may");
  co_return ok_reply(json{{"ok", true}});
}

asio::awaitable<Reply> Router::hangup(const json& body, const Caller& caller) {
  auto m = sender_fields(body);
  if (m.error) co_return *m.error;
  const auto& [room, role, peer] = m.value;
  auto to = peer_field(body, "toPeerId", false);
  if (to.error) co_return *to.error;
  if (const auto refused = co_await check_refused(caller, room)) co_return *refused;

  // Read before remove(), which itself marks the peer as gone; afterwards peer_left could no
  // longer tell a repeated hang-up from one by a forgotten peer.
  const RoomStatus status = co_await store_.status(room, peer);
  if (role_conflict(role, status)) co_return role_mismatch();
  bool tell = false;
  if (!to.value.empty()) {
    // Hanging up on one peer: only that peer hears of it, and the sender stays.
    tell = status.peer_present;
  } else {
    const bool was = co_await store_.remove(room, peer);
    // A repeated hang-up is accepted quietly. One from a peer the relay forgot (restart) is
    // still passed on, so the others do not keep a dead peer.
    tell = was || !status.peer_left;
  }
  if (tell) {
    // Built from the checked fields, not from anything else the client sent, so receivers can rely
    // on it as they do on messages that passed send().
    json msg;
    msg["type"] = "hangup";
    msg["roomId"] = room;
    msg["fromRole"] = role_name(role);
    msg["fromPeerId"] = peer;
    if (!to.value.empty()) msg["toPeerId"] = to.value;
    co_await store_.post(room, peer, to.value, msg.dump());
  }
  co_return ok_reply(json{{"ok", true}});
}

asio::awaitable<Reply> Router::poll(json body, const Caller& caller, ClientWatch* watch) {
  // Counted from the start: the store's answers on the way take part of the hold. Spread over
  // the hold's last part, so polls parked together do not all expire in one burst.
  const double unit = std::uniform_real_distribution<double>(0.0, 1.0)(hold_random_);
  const auto deadline = Clock::now() + spread_hold(options_.poll_hold, options_.poll_hold_spread, unit);
  auto m = sender_fields(body);
  if (m.error) co_return *m.error;
  const auto& [room, role, peer] = m.value;

  std::uint64_t since = 0;
  if (auto it = body.find("since"); it != body.end() && !it->is_null()) {
    if (!it->is_number()) co_return bad_request("wrong_type", "since must be a number");
    const double d = it->get<double>();
    // The upper bound is 2^53 - 1; up to there a double holds every whole number exactly. A
    // fraction is rounded down, so 41.7 continues from 41, and -1 is refused.
    if (!(d >= 0) || d > 9007199254740991.0) co_return bad_request("bad_since", "since must be a cursor");
    since = it->is_number_unsigned() ? it->get<std::uint64_t>() : static_cast<std::uint64_t>(std::floor(d));
  }
  // Absent or null means wait. False or 0 makes the loop below answer after its first fetch, with
  // or without messages.
  bool wait = true;
  if (auto it = body.find("wait"); it != body.end() && !it->is_null()) {
    if (it->is_boolean()) wait = it->get<bool>();
    else if (it->is_number()) wait = it->get<double>() != 0;
    else co_return bad_request("wrong_type", "wait must be a number or a boolean");
  }

  body = json();
  if (const auto refused = co_await check_refused(caller, room)) co_return *refused;
  const RoomStatus status = co_await store_.status(room, peer);
  if (role_conflict(role, status)) co_return role_mismatch();
  // A peer that just hung up is spared both charges because this poll won't admit it again.
  if (!status.peer_present && !status.peer_left) {
    if (const auto refused = co_await spend_join(caller)) co_return *refused;
    if (const auto refused = co_await refuse_guess(caller, room, is_guess(role, status))) co_return *refused;
  }
  // A peer the store forgot is re-admitted quietly: the others are not told, so a live session
  // between peers is kept.
  const ActionResult entered = co_await store_.enter_poll(room, role, peer, caller.address);
  if (entered.admission.error != AdmitError::none) co_return refuse_admission(entered.admission.error, caller);
  // Just hung up: the client's last poll of that session is held but does not bring it back.
  const bool hold_only = entered.status.peer_left;
  if (entered.status.station_present || role == Role::baby)
    co_await remember_room(caller, room);

  // Unambiguous, since the room is six digits and a peer id can't contain '/'.
  const std::string key = room + '/' + peer;
  Parked parked(executor_);
  // One held poll per peer: a newer one means the older connection is stale.
  if (auto it = parked_.find(key); it != parked_.end()) {
    it->second->superseded = true;
    it->second->wake();
  }
  // Replaces the older poll's entry, if there was one. That poll is still unwinding and holds its
  // own Parked, so only the pointer changes.
  parked_[key] = &parked;
  // Clears the entry on every way out, exceptions included. The comparison with self matters when
  // poll B has replaced poll A: A finishes later and must not erase B's entry.
  struct Unpark {
    std::unordered_map<std::string, Parked*>& map;
    const std::string& key;
    Parked* self;
    ~Unpark() {
      if (auto it = map.find(key); it != map.end() && it->second == self) map.erase(it);
    }
  } unpark{parked_, key, &parked};
  // Declared after `parked`, so the subscriptions are destroyed before the object their callbacks
  // refer to, even when a later step throws.
  auto subscription = store_.subscribe(room, peer, [&parked] { parked.wake(); });
  // The same across relay processes sharing the store.
  auto elsewhere = store_.watch_claims(room, peer, [&parked] {
    parked.superseded = true;
    parked.wake();
  });
  co_await store_.claim_poll(room, peer);
  // A client that hangs up is let go at once: its connection and its place count against limits.
  struct Unwatch {
    // The watch belongs to the caller and may outlive this coroutine, so the callback pointing at
    // `parked` has to be removed on every exit.
    ClientWatch* watch;
    ~Unwatch() {
      if (watch) watch->on_gone = nullptr;
    }
  } unwatch{watch};
  if (watch) watch->on_gone = [&parked] { parked.wake(); };
  // The flag is tested as well as the callback, because the client may have gone before on_gone
  // was set.
  const auto gone = [watch] { return watch && watch->gone; };

  Batch batch;
  for (;;) {
    batch = co_await store_.fetch(room, peer, since);
    // The fetch comes first in each round, so messages already waiting are returned even when the
    // deadline has passed or the relay is stopping. A member removed during the hold gets its
    // answer at once, as peer_present turns false.
    if (!batch.messages.empty() || !wait || parked.superseded || stopping_ || gone() || Clock::now() >= deadline ||
        (!batch.peer_present && !hold_only))
      break;
    // Nothing up to the head was for this peer: continue from there.
    since = batch.since;
    // Something posted while fetch() was suspended sets woken with no wait to cancel. Waiting
    // anyway would leave that message lying until the deadline, so the loop fetches again instead.
    if (!parked.woken) {
      // An absolute time, so being woken for nothing several times doesn't lengthen the hold.
      parked.timer.expires_at(deadline);
      boost::system::error_code ec;
      // wake() cancels the wait, which would throw without redirect_error. The code in ec isn't
      // examined: expiry and wake both lead back to the tests above.
      co_await parked.timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    parked.woken = false;
  }
  subscription.reset();
  elsewhere.reset();

  // The stored messages are already encoded, so the reply is put together as text without parsing
  // them again. An empty batch with cursor 7 gives {"ok":true,"messages":[],"since":7}.
  std::string out = "{\"ok\":true,\"messages\":[";
  std::size_t total = 0;
  for (const auto& msg : batch.messages) total += msg.size() + 1;
  // The 32 spare bytes cover the tail: 10 for ],"since": plus at most 20 digits and the closing
  // brace make 31.
  out.reserve(out.size() + total + 32);
  for (std::size_t i = 0; i < batch.messages.size(); ++i) {
    if (i) out.push_back(',');
    out += batch.messages[i];
  }
  out += "],\"since\":";
  out += std::to_string(batch.since);
  out += '}';
  Reply r;
  r.body = std::move(out);
  co_return r;
}

asio::awaitable<Reply> Router::set_armed(const json& body, const Caller& caller) {
  auto room = room_field(body);
  if (room.error) co_return *room.error;
  auto armed = body.find("armed");
  if (armed == body.end()) co_return bad_request("missing_field", "armed is required");
  if (!armed->is_boolean()) co_return bad_request("wrong_type", "armed must be a boolean");
  auto token = text_field(body, "deviceToken", kMaxDeviceToken);
  if (token.error) co_return *token.error;
  auto platform = text_field(body, "platform", kMaxPlatform);
  if (platform.error) co_return *platform.error;

  if (const auto refused = co_await check_refused(caller, room.value)) co_return *refused;
  // No member can have an empty id, so this asks about the room as a whole and station_present
  // covers any station in it.
  const RoomStatus status = co_await store_.status(room.value, "");
  // Setting the flag for a room without a station counts as a guess, as a viewer's join would, but
  // still goes through while the address is under its limit.
  if (const auto refused = co_await refuse_guess(caller, room.value, !status.station_present)) co_return *refused;

  co_await armed_.set_armed(room.value, armed->get<bool>(), token.value, platform.value);
  co_return ok_reply(json{{"ok", true}, {"armed", armed->get<bool>()}});
}

asio::awaitable<Reply> Router::get_armed(const json& body, const Caller& caller) {
  auto room = room_field(body);
  if (room.error) co_return *room.error;
  if (const auto refused = co_await check_refused(caller, room.value)) co_return *refused;
  const RoomStatus status = co_await store_.status(room.value, "");
  // The armed flag tells whether a PIN is in use, so asking counts like trying the room.
  if (const auto refused = co_await refuse_guess(caller, room.value, !status.station_present)) co_return *refused;
  const bool armed = co_await armed_.armed(room.value);
  co_return ok_reply(json{{"ok", true}, {"armed", armed}});
}

asio::awaitable<Reply> Router::motion_alert(const json& body, const Caller& caller) {
  auto room = room_field(body);
  if (room.error) co_return *room.error;
  auto reason = body.find("reason");
  if (reason == body.end()) co_return bad_request("missing_field", "reason is required");
  if (!reason->is_string()) co_return bad_request("wrong_type", "reason must be a string");
  if (*reason != "motion" && *reason != "sound")
    co_return bad_request("bad_reason", "reason must be \"motion\" or \"sound\"");
  auto label = text_field(body, "label", kMaxLabel);
  if (label.error) co_return *label.error;

  if (const auto refused = co_await check_refused(caller, room.value)) co_return *refused;
  // Only a device of the room may make its family's phones ring. The answer is the same for
  // every room a stranger names, so it tells nothing about PINs and is no guess.
  if (!co_await store_.member_at(room.value, caller.address))
    co_return error_reply(403, "not_a_member", "only a device in the room may report an alert");
  // Charged to the room, not the address, and only after the membership test, so requests from
  // outside can't use up a room's alerts. Exempt callers get no exception here or in that test.
  if (const std::int64_t wait = co_await alerts_->spend(room.value); wait > 0) {
    Reply r = error_reply(429, "too_many_alerts", "too many alerts for this room; wait and retry");
    r.retry_after = wait;
    co_return r;
  }

  const bool armed = co_await armed_.armed(room.value);
  std::size_t pushed = 0;
  // An unarmed room still gets an ok reply, with armed false and pushed 0, and the alert has been
  // charged by then.
  if (armed) {
    const std::vector<DeviceRegistration> devices = co_await armed_.devices(room.value);
    pushed = push_.send({room.value, reason->get<std::string>(), label.value}, devices);
  }
  co_return ok_reply(json{{"ok", true}, {"armed", armed}, {"pushed", pushed}});
}

// wake() only sets a flag and cancels a timer; Asio runs the cancelled wait's handler later, not
// inside cancel(), so no poll resumes and erases its entry during this loop. A poll that arrives
// afterwards sees stopping_ and answers after its first fetch.
void Router::release_all() {
  stopping_ = true;
  for (auto& [key, parked] : parked_) parked->wake();
}

}  // namespace nidora::relay
