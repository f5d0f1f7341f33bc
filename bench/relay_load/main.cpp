// bench_relay_load: many long polls against the relay, two scenarios, one JSON line each.
//  burst: parks the polls on one relay process, then posts addressed messages one at a time and
//         measures how long each takes to come out of its held poll (all within one hold).
//  long:  the polls keep polling again for --duration seconds (several hold periods) while
//         messages are posted at a steady rate; wake latency, memory per poll and messages never
//         delivered. With --relays the polls are spread over running relays (posts go through
//         any of them); otherwise it starts one relay itself.
//  shared: the long run over two relay processes that share their rooms through a private
//         redis-server; memory per poll summed over both processes, and Redis's own.
// Options: --run burst|long|shared|both|all (all; both = burst and long) --polls N (10000) --rooms M (1000) --messages K (2000)
//          --duration S (90) --rate R messages/s (100) --hold S (20, the relay it starts)
//          --hold-spread F (that relay's --poll-hold-spread; its default when not given)
//          --relays http://host:port[/path?token=T][,...]

#include "helper_process.h"
#include "temp_folder.h"

#include <nlohmann/json.hpp>

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <optional>
#include <memory>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

// Default request target. The burst polls and posts use it as it stands; the long runs use it for
// a relay whose URL gives no path of its own.
const std::string kTarget = "/signal.php?token=lanternmoss4817";

// A relay or redis-server of this run, in its own folder; it ends with the object.
struct Helper {
  std::unique_ptr<TempFolder> folder;
  std::unique_ptr<HelperProcess> process;
  std::uint16_t port = 0;
  pid_t pid() const { return process ? process->pid() : -1; }
};
using Relay = Helper;
using Redis = Helper;

// A relay this program reaches: where to connect and the request target (path and token).
struct RelayUrl {
  tcp::endpoint endpoint;
  std::string target = kTarget;
};

// "http://127.0.0.1:8080" or "http://127.0.0.1:8080/signal.php?token=T"; a numeric host only.
RelayUrl parse_relay_url(const std::string& url) {
  const std::string scheme = "http://";
  if (url.rfind(scheme, 0) != 0) throw std::runtime_error("--relays takes http:// URLs: " + url);
  const std::string rest = url.substr(scheme.size());
  const auto slash = rest.find('/');
  const std::string host_port = rest.substr(0, slash);
  // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:8080"
  // splits into "[::1]" and "8080", and the brackets are dropped below since make_address does not
  // take them.
  const auto colon = host_port.rfind(':');
  if (colon == std::string::npos) throw std::runtime_error("--relays needs host:port: " + url);
  std::string host = host_port.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  RelayUrl out;
  out.endpoint = tcp::endpoint(asio::ip::make_address(host),
                               static_cast<std::uint16_t>(std::stoul(host_port.substr(colon + 1))));
  if (slash != std::string::npos && slash + 1 < rest.size()) out.target = rest.substr(slash);
  return out;
}

std::vector<RelayUrl> parse_relay_urls(const std::string& list) {
  std::vector<RelayUrl> out;
  std::stringstream ss(list);
  // Empty items are skipped, so a doubled or trailing comma does no harm; a list with nothing else
  // in it is refused below.
  for (std::string item; std::getline(ss, item, ',');)
    if (!item.empty()) out.push_back(parse_relay_url(item));
  if (out.empty()) throw std::runtime_error("--relays names no relay");
  return out;
}

// `spread`: the relay's --poll-hold-spread, or empty for its default.
Relay start_relay(int hold_seconds, const std::string& spread = "", const std::vector<std::string>& extra = {}) {
  Relay r;
  r.folder = std::make_unique<TempFolder>("relay-bench");
  r.process = std::make_unique<HelperProcess>(r.folder->path() + "/relay.log");
  HelperProcess::Launch launch;
  launch.argv = {NIDORA_RELAY_BIN, "--port", "0", "--data-dir", r.folder->path() + "/data", "--poll-hold",
                 std::to_string(hold_seconds), "--max-connections", "30000", "--max-connections-per-address", "0",
                 "--join-limit", "0", "--max-rooms-per-address", "0"};
  if (!spread.empty()) launch.argv.insert(launch.argv.end(), {"--poll-hold-spread", spread});
  launch.argv.insert(launch.argv.end(), extra.begin(), extra.end());
  r.process->start(launch);
  static const std::regex listening(R"re("event":"listening".*?"port":(\d+))re");
  r.port = static_cast<std::uint16_t>(std::stoi(r.process->waitForOutput(listening, std::chrono::seconds(5))[1]));
  return r;
}

// Resident memory of a process in kB, from Linux's /proc, or -1 when there is no VmRSS line to
// read, for example because the process is gone.
long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Builds an HTTP/1.1 request, whose connections stay open by default; the clients here rely on
// that to send several requests over one connection. prepare_payload sets the length from the
// body, so it has to come after the body is filled in.
http::request<http::string_body> post(const json& body, const std::string& target = kTarget) {
  http::request<http::string_body> req{http::verb::post, target, 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/json");
  req.body() = body.dump();
  req.prepare_payload();
  return req;
}

// One held poll of the burst run. run_poll fills in the result and scenario reads it; both run on
// the same single-threaded io_context, so no locking is needed.
struct PollClient {
  std::string room, peer;
  bool written = false, answered = false;
  Clock::time_point answered_at{};
  std::string body;
  bool failed = false;
  asio::steady_timer* waiter = nullptr;  // set while the sender waits for this poll's answer
};

// State shared by scenario and the run_poll coroutines. `polls` must have its final size before
// the first run_poll starts, since each coroutine keeps a reference to its element.
struct Bench {
  asio::io_context io{1};
  tcp::endpoint relay;
  std::vector<PollClient> polls;
  std::size_t written = 0, answered = 0, errors = 0;
};

// Runs one poll client to its end: connect, a first poll that returns at once, then one held poll.
// Errors land in `ec` and skip the remaining steps, but the counters at the end are still updated,
// so scenario's waiting loops cannot hang on a client that failed.
asio::awaitable<void> run_poll(Bench& b, std::size_t i) {
  PollClient& p = b.polls[i];
  beast::tcp_stream stream(b.io);
  boost::system::error_code ec;
  co_await stream.async_connect(b.relay, asio::redirect_error(asio::use_awaitable, ec));
  // Shared by both reads on this connection, because a read may take in bytes beyond the response
  // it was parsing.
  beast::flat_buffer buffer;
  // The first poll admits the peer and may bring what was already waiting for it (the station's
  // ready, for instance); the held one continues from its cursor.
  std::uint64_t since = 0;
  if (!ec) {
    stream.socket().set_option(tcp::no_delay(true), ec);
    const json first{{"action", "poll"}, {"roomId", p.room}, {"fromRole", "parent"}, {"fromPeerId", p.peer},
                     {"since", 0}, {"wait", 0}};
    auto req = post(first);
    co_await http::async_write(stream, req, asio::redirect_error(asio::use_awaitable, ec));
    http::response<http::string_body> res;
    if (!ec) co_await http::async_read(stream, buffer, res, asio::redirect_error(asio::use_awaitable, ec));
    // Parsing without exceptions gives a discarded value for bad JSON; is_object() is then false
    // and the cursor stays 0.
    const json body = ec ? json() : json::parse(res.body(), nullptr, false);
    if (body.is_object() && body.contains("since") && body["since"].is_number()) since = body["since"].get<std::uint64_t>();
  }
  if (!ec) {
    const json body{{"action", "poll"}, {"roomId", p.room}, {"fromRole", "parent"}, {"fromPeerId", p.peer},
                    {"since", since}, {"wait", 1}};
    auto req = post(body);
    co_await http::async_write(stream, req, asio::redirect_error(asio::use_awaitable, ec));
  }
  // Set on failure too. It means the request was handed to the socket, not that the relay has
  // parked it yet, which is why scenario still sleeps after all polls are written.
  p.written = true;
  ++b.written;
  if (!ec) {
    http::response<http::string_body> res;
    co_await http::async_read(stream, buffer, res, asio::redirect_error(asio::use_awaitable, ec));
    // Taken right after the read, before any other work, so that the wake time does not include
    // the parsing done later in scenario.
    p.answered_at = Clock::now();
    if (!ec && res.result_int() == 200) p.body = res.body();
  }
  // Saved before the shutdown below reuses `ec`. A non-200 answer is not a failure here; it leaves
  // `body` empty, and scenario then finds no message in it and counts it as lost.
  p.failed = static_cast<bool>(ec);
  if (ec) ++b.errors;
  p.answered = true;
  ++b.answered;
  // Wakes scenario at once if it is waiting for this poll. If it has not begun to wait, the cancel
  // does nothing, and scenario sees `answered` before it would start.
  if (p.waiter) p.waiter->cancel();
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
}

// Nearest-rank percentile, rounded to three decimals; the input must already be sorted in
// ascending order. For 5 values and q 0.50, ceil(2.5) - 1 is index 2, the middle one; q 1.0 gives
// the last. An empty list gives 0.
double percentile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0.0;
  const auto idx = static_cast<std::size_t>(std::ceil(q * sorted.size())) - 1;
  return std::round(sorted[std::min(idx, sorted.size() - 1)] * 1000) / 1000;
}

// Suspends only the calling coroutine, so the polls on the same thread keep running; a blocking
// sleep would stop them all.
asio::awaitable<void> sleep_ms(int ms) {
  asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
  co_await t.async_wait(asio::use_awaitable);
}

// Drives the burst run in order: join the rooms, open the polls, wake single polls, wake whole
// rooms, fill `out`, stop the io_context. Transport errors on the control connection throw and end
// the run through run_to_end; an unexpected HTTP status is only counted.
asio::awaitable<void> scenario(Bench& b, std::size_t rooms, std::size_t messages, pid_t relay_pid, json& out) {
  beast::tcp_stream control(b.io);
  co_await control.async_connect(b.relay, asio::use_awaitable);
  control.socket().set_option(tcp::no_delay(true));
  beast::flat_buffer buffer;
  // Sends one request and waits for its response on the control connection, so calls must not
  // overlap. The body is taken by reference and has to outlive the co_await, which the named json
  // values at the call sites ensure.
  auto call = [&](const json& body) -> asio::awaitable<unsigned> {
    auto req = post(body);
    co_await http::async_write(control, req, asio::use_awaitable);
    http::response<http::string_body> res;
    co_await http::async_read(control, buffer, res, asio::use_awaitable);
    co_return res.result_int();
  };

  // Each room gets its camera station first, as in real use.
  for (std::size_t r = 0; r < rooms; ++r) {
    const std::string room = std::to_string(100000 + r);
    // Bodies are built outside co_await: g++ 12 cannot keep an initializer list alive across it.
    const json join{{"action", "join"}, {"roomId", room}, {"fromRole", "baby"}, {"fromPeerId", "st" + room}};
    if (co_await call(join) != 200) ++b.errors;
  }
  co_await sleep_ms(300);
  // Measured after the joins, so the memory of the rooms themselves is not charged to the polls.
  const long rss_before = rss_kb(relay_pid);

  // Open the polls, a bounded number of connection attempts at a time.
  for (std::size_t i = 0; i < b.polls.size(); ++i) {
    while (i - b.written > 256) co_await sleep_ms(1);
    asio::co_spawn(b.io, run_poll(b, i), asio::detached);
  }
  while (b.written < b.polls.size()) co_await sleep_ms(5);
  co_await sleep_ms(1500);  // let the relay take them all in
  const long rss_after = rss_kb(relay_pid);
  // Polls that have already ended, by an early answer or an error, are not held and do not count
  // in the memory per poll.
  const std::size_t held = b.polls.size() - b.answered;

  // Wake one poll at a time with a message addressed to its peer.
  std::vector<double> wake_ms;
  std::size_t delivered = 0, lost = 0, wrong = 0;
  const std::size_t answered_before = b.answered;
  const std::size_t count = std::min(messages, b.polls.size());
  // Spreads the messages evenly and never picks a poll twice, as count is at most the number of
  // polls. With 10000 polls and 2000 messages the stride is 5: polls 0, 5, 10 up to 9995. The
  // inner max avoids dividing by zero when no messages are asked for.
  const std::size_t stride = std::max<std::size_t>(1, b.polls.size() / std::max<std::size_t>(1, count));
  for (std::size_t k = 0; k < count; ++k) {
    PollClient& p = b.polls[(k * stride) % b.polls.size()];
    if (p.answered) {
      ++lost;
      continue;
    }
    // Never expires by itself. It is registered before the send because the poll can be answered
    // while the post is still waiting for its own response.
    asio::steady_timer waiter(b.io, Clock::time_point::max());
    p.waiter = &waiter;
    const std::string id = "m" + std::to_string(k);
    json msg{{"type", "offer"}, {"roomId", p.room}, {"fromRole", "baby"}, {"fromPeerId", "st" + p.room},
             {"toPeerId", p.peer}, {"payload", {{"sdp", "v=0"}, {"type", "offer"}, {"id", id}}}};
    const auto start = Clock::now();
    const json send{{"action", "send"}, {"roomId", p.room}, {"fromRole", "baby"},
                    {"fromPeerId", "st" + p.room}, {"toPeerId", p.peer}, {"message", msg}};
    const unsigned status = co_await call(send);
    if (status != 200) ++b.errors;
    // Nothing suspends between this check and the wait, so an answer cannot slip in unseen. An
    // answer cancels the timer and resumes at once; otherwise the wait gives up after 5 seconds.
    if (!p.answered) {
      waiter.expires_after(std::chrono::seconds(5));
      boost::system::error_code ec;
      co_await waiter.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    // The timer goes out of scope at the end of this pass, so run_poll must not be left with a
    // pointer to it.
    p.waiter = nullptr;
    if (!p.answered || p.failed) {
      ++lost;
      continue;
    }
    const json body = json::parse(p.body, nullptr, false);
    const auto& list = body.is_object() ? body.value("messages", json::array()) : json::array();
    // Only an answer holding exactly this one message counts as delivered; one that brings other
    // messages as well counts as lost.
    if (list.size() == 1 && list[0]["payload"]["id"] == id) {
      ++delivered;
      wake_ms.push_back(std::chrono::duration<double, std::milli>(p.answered_at - start).count());
    } else {
      ++lost;
    }
  }

  // Every answer in this phase that did not carry its own message was woken for nothing.
  wrong = (b.answered - answered_before) - delivered;

  // Then whole rooms: one message to everyone, timed until the last held poll of the room has it.
  std::vector<double> fanout_ms;
  std::size_t fanout_delivered = 0, fanout_lost = 0;
  const std::size_t fanout_rooms = std::min<std::size_t>(100, rooms);
  // Uses only rooms whose polls are all still held, since a poll that was answered does not poll
  // again. With the default sizes the phase above used every fifth poll, and so every fifth room,
  // which leaves 800 whole rooms, of which the first 100 are taken. With as many messages as
  // polls, none are left.
  for (std::size_t r = 0, done = 0; r < rooms && done < fanout_rooms; ++r) {
    const std::string room = std::to_string(100000 + r);
    std::vector<PollClient*> members;
    bool whole = true;
    // Clients were assigned to rooms by index modulo `rooms`, so stepping by `rooms` finds the
    // members: with 1000 rooms and 10000 polls, room 3 has polls 3, 1003 up to 9003.
    for (std::size_t i = r; i < b.polls.size(); i += rooms) {
      whole = whole && !b.polls[i].answered;
      members.push_back(&b.polls[i]);
    }
    if (!whole || members.empty()) continue;
    ++done;
    const std::string id = "b" + room;
    // Unlike the single messages above, this one has no toPeerId, in either the message or the
    // send request, so it is meant for the whole room.
    json msg{{"type", "cryAlert"}, {"roomId", room}, {"fromRole", "baby"}, {"fromPeerId", "st" + room},
             {"payload", {{"active", true}, {"reason", "motion"}, {"id", id}}}};
    const json send{{"action", "send"}, {"roomId", room}, {"fromRole", "baby"}, {"fromPeerId", "st" + room},
                    {"message", msg}};
    const auto start = Clock::now();
    if (co_await call(send) != 200) ++b.errors;
    double slowest = 0;
    // The members are waited for one after another, but run_poll stamps each answer as it arrives,
    // so the order of waiting does not distort the slowest time.
    for (PollClient* p : members) {
      if (!p->answered) {
        asio::steady_timer waiter(b.io, std::chrono::seconds(5));
        p->waiter = &waiter;
        boost::system::error_code ec;
        co_await waiter.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        p->waiter = nullptr;
      }
      const json body = p->answered && !p->failed ? json::parse(p->body, nullptr, false) : json();
      const auto& list = body.is_object() ? body.value("messages", json::array()) : json::array();
      if (list.size() == 1 && list[0]["payload"]["id"] == id) {
        ++fanout_delivered;
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(p->answered_at - start).count());
      } else {
        ++fanout_lost;
      }
    }
    fanout_ms.push_back(slowest);
  }
  std::sort(fanout_ms.begin(), fanout_ms.end());

  std::sort(wake_ms.begin(), wake_ms.end());
  const auto pct = percentile;
  out["bench"] = "relay_load";
  out["polls"] = b.polls.size();
  out["rooms"] = rooms;
  out["polls_held"] = held;
  out["messages"] = count;
  out["delivered"] = delivered;
  out["lost"] = lost;
  out["wake_ms_p50"] = pct(wake_ms, 0.50);
  out["wake_ms_p99"] = pct(wake_ms, 0.99);
  out["wake_ms_max"] = pct(wake_ms, 1.0);
  out["fanout_rooms"] = fanout_ms.size();
  out["fanout_delivered"] = fanout_delivered;
  out["fanout_lost"] = fanout_lost;
  out["fanout_last_wake_ms_p50"] = pct(fanout_ms, 0.50);
  out["fanout_last_wake_ms_p99"] = pct(fanout_ms, 0.99);
  out["relay_rss_kb_before"] = rss_before;
  out["relay_rss_kb_held"] = rss_after;
  // Growth since the joins divided by the held polls, to two decimals: from 20000 kB to 220000 kB
  // with 10000 held gives 20.
  out["rss_per_poll_kb"] = held ? std::round(double(rss_after - rss_before) / held * 100) / 100 : 0.0;
  out["stray_answers"] = wrong;
  out["errors"] = b.errors;
  // Polls that are still held would keep io.run() going, so the end has to be forced.
  b.io.stop();
}

// ---- long run: polls that keep polling, messages posted at a steady rate ----

struct LongClient {
  std::string room, peer;
  std::size_t relay = 0;
  std::uint64_t since = 0;
  std::optional<beast::tcp_stream> stream;
};

// State shared by long_scenario and the keep_polling coroutines, on one thread. `io` comes first
// so that it is destroyed last, after the streams in `clients` that use it. `relays` and `clients`
// must keep their size once the run starts, as coroutines and posters refer to their elements.
struct LongRun {
  asio::io_context io{1};
  std::vector<RelayUrl> relays;
  std::vector<LongClient> clients;
  Clock::time_point start;
  // An id moves from here to `delivered` when its message arrives, so what remains at the end is
  // the lost messages.
  std::unordered_map<std::string, Clock::time_point> pending;  // message id -> when its send began
  std::unordered_set<std::string> delivered;
  std::vector<double> wake_ms;
  std::size_t opened = 0, posted = 0, duplicates = 0, poll_answers = 0, expired = 0, errors = 0;
  std::vector<std::uint32_t> expiries_per_100ms;  // empty answers by 100 ms slot since the start
};

// One client's endless loop: connect if needed, poll, record the answer, poll again. It has no
// exit of its own; stopping the io_context ends it.
asio::awaitable<void> keep_polling(LongRun& run, std::size_t i) {
  LongClient& c = run.clients[i];
  const RelayUrl& relay = run.relays[c.relay];
  beast::flat_buffer buffer;
  for (bool first = true;; first = false) {
    boost::system::error_code ec;
    if (!c.stream) {
      c.stream.emplace(run.io);
      co_await c.stream->async_connect(relay.endpoint, asio::redirect_error(asio::use_awaitable, ec));
      if (!ec) c.stream->socket().set_option(tcp::no_delay(true), ec);
    }
    http::response<http::string_body> res;
    if (!ec) {
      const json body{{"action", "poll"}, {"roomId", c.room}, {"fromRole", "parent"}, {"fromPeerId", c.peer},
                      {"since", c.since}, {"wait", 1}};
      auto req = post(body, relay.target);
      co_await http::async_write(*c.stream, req, asio::redirect_error(asio::use_awaitable, ec));
    }
    // Counted once per client even if connecting or writing failed, because long_scenario waits
    // until all clients are counted.
    if (first) ++run.opened;
    if (!ec) co_await http::async_read(*c.stream, buffer, res, asio::redirect_error(asio::use_awaitable, ec));
    const auto now = Clock::now();
    const json body = ec ? json() : json::parse(res.body(), nullptr, false);
    if (ec || res.result_int() != 200 || !body.is_object()) {
      // Like the app: a failed poll is retried after a second, on a new connection.
      ++run.errors;
      c.stream.reset();
      // Leftover bytes belong to the old connection and would corrupt the first response on the
      // new one.
      buffer.clear();
      co_await sleep_ms(1000);
      continue;
    }
    if (!res.keep_alive()) {
      c.stream.reset();
      buffer.clear();
    }
    ++run.poll_answers;
    if (auto it = body.find("since"); it != body.end() && it->is_number()) c.since = it->get<std::uint64_t>();
    const json messages = body.value("messages", json::array());
    if (messages.empty()) {
      ++run.expired;
      // An empty answer 2.35 s after the start falls in slot 23. The fullest slot shows how
      // strongly polls expire together.
      const auto slot = static_cast<std::size_t>((now - run.start) / std::chrono::milliseconds(100));
      if (slot >= run.expiries_per_100ms.size()) run.expiries_per_100ms.resize(slot + 1, 0);
      ++run.expiries_per_100ms[slot];
    }
    for (const auto& m : messages) {
      // Messages without a payload id, such as those the relay itself may send, give an empty id;
      // it is in neither table and is ignored.
      const std::string id = m.value("payload", json::object()).value("id", "");
      if (auto p = run.pending.find(id); p != run.pending.end()) {
        run.wake_ms.push_back(std::chrono::duration<double, std::milli>(now - p->second).count());
        run.pending.erase(p);
        run.delivered.insert(id);
      } else if (run.delivered.count(id)) {
        ++run.duplicates;
      }
    }
  }
}

// One control connection per relay; messages go through them in turn.
struct Poster {
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  const RelayUrl* relay;
};

// Sends one request and waits for its response, so a Poster carries one request at a time. It
// connects on first use and again after a connection was closed. A failed connect gives 0, which
// callers treat like a bad status instead of ending the run.
asio::awaitable<unsigned> call(Poster& poster, const json& body) {
  boost::system::error_code ec;
  if (!poster.stream.socket().is_open()) {
    co_await poster.stream.async_connect(poster.relay->endpoint, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return 0;
    poster.stream.socket().set_option(tcp::no_delay(true), ec);
    poster.buffer.clear();
  }
  auto req = post(body, poster.relay->target);
  co_await http::async_write(poster.stream, req, asio::redirect_error(asio::use_awaitable, ec));
  http::response<http::string_body> res;
  if (!ec) co_await http::async_read(poster.stream, poster.buffer, res, asio::redirect_error(asio::use_awaitable, ec));
  if (ec || !res.keep_alive()) poster.stream.socket().close(ec);
  co_return ec ? 0 : res.result_int();
}

// Resident memory of the processes measured (relays, and Redis when shared), summed.
long rss_kb_of(const std::vector<pid_t>& pids) {
  long total = 0;
  for (pid_t pid : pids) total += rss_kb(pid);
  return total;
}

// Drives the long runs: joins, opens the polls, posts for `duration`, waits for stragglers and
// fills `out`. An empty `relay_pids` means the relays were not started here, so memory is reported
// as null; a `redis_pid` of -1 leaves out the Redis figures.
asio::awaitable<void> long_scenario(LongRun& run, std::size_t rooms, std::chrono::seconds duration, double rate,
                                    std::vector<pid_t> relay_pids, pid_t redis_pid, json& out) {
  std::vector<std::unique_ptr<Poster>> posters;
  for (const auto& relay : run.relays)
    posters.push_back(std::make_unique<Poster>(Poster{beast::tcp_stream(run.io), {}, &relay}));

  std::size_t join_failures = 0;
  for (std::size_t r = 0; r < rooms; ++r) {
    const std::string room = std::to_string(100000 + r);
    const json join{{"action", "join"}, {"roomId", room}, {"fromRole", "baby"}, {"fromPeerId", "st" + room}};
    if (co_await call(*posters[r % posters.size()], join) != 200) ++join_failures;
  }
  co_await sleep_ms(300);
  const long rss_before = rss_kb_of(relay_pids);
  const long redis_before = redis_pid > 0 ? rss_kb(redis_pid) : -1;

  // Set before the first client is spawned, because keep_polling computes its expiry slots from
  // it.
  run.start = Clock::now();
  for (std::size_t i = 0; i < run.clients.size(); ++i) {
    while (i - run.opened > 256) co_await sleep_ms(1);
    asio::co_spawn(run.io, keep_polling(run, i), asio::detached);
  }
  while (run.opened < run.clients.size()) co_await sleep_ms(5);
  co_await sleep_ms(1500);  // let the relay take them all in
  const long rss_held = rss_kb_of(relay_pids);
  const long redis_held = redis_pid > 0 ? rss_kb(redis_pid) : -1;

  // Messages at a steady rate, each to one viewer, spread over rooms and relays.
  const auto posting_start = Clock::now();
  const auto posting_end = posting_start + duration;
  const std::size_t n = run.clients.size();
  std::size_t send_failures = 0;
  for (std::size_t k = 0;; ++k) {
    // Each due time is counted from the start and not from the previous post, so delays do not add
    // up; a late loop posts without waiting until it has caught up. At rate 100, message 250 is
    // due at 2.5 s, and 90 s gives 9000 messages.
    const auto due = posting_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(k / rate));
    if (due >= posting_end) break;
    if (auto wait = due - Clock::now(); wait > Clock::duration::zero()) {
      asio::steady_timer t(run.io, wait);
      co_await t.async_wait(asio::use_awaitable);
    }
    // Jumps across the clients instead of going through them in order: with 10000 clients it picks
    // 0, 7919, 5838, 3757. 7919 is prime, so unless n is a multiple of it, all clients are picked
    // before one repeats.
    const LongClient& c = run.clients[(k * 7919) % n];
    const std::string id = "m" + std::to_string(k);
    const std::string station = "st" + c.room;
    const json msg{{"type", "offer"}, {"roomId", c.room}, {"fromRole", "baby"}, {"fromPeerId", station},
                   {"toPeerId", c.peer}, {"payload", {{"sdp", "v=0"}, {"type", "offer"}, {"id", id}}}};
    const json send{{"action", "send"}, {"roomId", c.room}, {"fromRole", "baby"}, {"fromPeerId", station},
                    {"toPeerId", c.peer}, {"message", msg}};
    // Entered before the send, since the addressee's poll can be answered before the post gets its
    // own response; the arrival would otherwise go unrecognised.
    run.pending[id] = Clock::now();
    if (co_await call(*posters[k % posters.size()], send) != 200) {
      // A refused message must not be counted as lost, so it is taken out again and reported under
      // errors.
      run.pending.erase(id);
      ++send_failures;
      continue;
    }
    ++run.posted;
  }
  // Whatever is still on its way gets a generous moment; after that it counts as lost.
  for (int i = 0; i < 100 && !run.pending.empty(); ++i) co_await sleep_ms(100);
  const long rss_end = rss_kb_of(relay_pids);

  std::sort(run.wake_ms.begin(), run.wake_ms.end());
  // max_element on an empty list returns end(), which must not be dereferenced, so a run without
  // expired polls reports 0.
  const auto busiest = run.expiries_per_100ms.empty()
                           ? 0u
                           : *std::max_element(run.expiries_per_100ms.begin(), run.expiries_per_100ms.end());
  out["bench"] = "relay_load_long";
  out["relays"] = run.relays.size();
  out["polls"] = run.clients.size();
  out["rooms"] = rooms;
  out["duration_s"] = duration.count();
  out["rate_per_s"] = rate;
  out["posted"] = run.posted;
  out["delivered"] = run.delivered.size();
  out["lost"] = run.pending.size();
  out["duplicates"] = run.duplicates;
  out["wake_ms_p50"] = percentile(run.wake_ms, 0.50);
  out["wake_ms_p99"] = percentile(run.wake_ms, 0.99);
  out["wake_ms_p999"] = percentile(run.wake_ms, 0.999);
  out["wake_ms_max"] = percentile(run.wake_ms, 1.0);
  out["poll_answers"] = run.poll_answers;
  out["expired_polls"] = run.expired;
  out["expiries_per_100ms_max"] = busiest;
  if (!relay_pids.empty()) {
    // Summed over the relay processes; each holds its share of the polls.
    out["relay_rss_kb_before"] = rss_before;
    out["relay_rss_kb_held"] = rss_held;
    out["relay_rss_kb_end"] = rss_end;
    out["rss_per_poll_kb"] = std::round(double(rss_held - rss_before) / double(run.clients.size()) * 100) / 100;
    if (redis_pid > 0) {
      out["redis_rss_kb_before"] = redis_before;
      out["redis_rss_kb_held"] = redis_held;
    }
  } else {
    out["rss_per_poll_kb"] = nullptr;  // the relays are not ours to measure
  }
  out["errors"] = run.errors + send_failures + join_failures;
  // The clients poll forever, so io.run() returns only because of this.
  run.io.stop();
}

struct Settings {
  std::string run = "all";
  std::size_t polls = 10000, rooms = 1000, messages = 2000;
  long duration = 90;
  double rate = 100;
  int hold = 20;
  std::string spread;  // empty: the relay's default
  std::string relays;
};

// Runs `scenario` on its io_context; an exception ends it with an "error" in `out`.
template <class Io, class Task>
void run_to_end(Io& io, Task task, json& out) {
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
    if (e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        out["error"] = ex.what();
      }
      io.stop();
    }
  });
  io.run();
}

json run_burst(const Settings& s) {
  Relay relay;
  json out;
  try {
    // The whole run fits inside one hold.
    relay = start_relay(24);
    Bench b;
    b.relay = tcp::endpoint(asio::ip::make_address("127.0.0.1"), relay.port);
    b.polls.resize(s.polls);
    // Peers per room stay within the relay's room size.
    for (std::size_t i = 0; i < s.polls; ++i) {
      b.polls[i].room = std::to_string(100000 + i % s.rooms);
      b.polls[i].peer = "p" + std::to_string(i);
    }
    run_to_end(b.io, scenario(b, s.rooms, s.messages, relay.pid(), out), out);
  } catch (const std::exception& e) {
    out["error"] = e.what();
  }
  return out;
}

json run_long(const Settings& s) {
  Relay relay;
  json out;
  try {
    LongRun run;
    if (s.relays.empty()) {
      relay = start_relay(s.hold, s.spread);
      RelayUrl own;
      own.endpoint = tcp::endpoint(asio::ip::make_address("127.0.0.1"), relay.port);
      run.relays.push_back(own);
    } else {
      run.relays = parse_relay_urls(s.relays);
    }
    run.clients.resize(s.polls);
    for (std::size_t i = 0; i < s.polls; ++i) {
      run.clients[i].room = std::to_string(100000 + i % s.rooms);
      run.clients[i].peer = "p" + std::to_string(i);
      // Neighbours in a room sit on different relays, so a message crosses between them.
      run.clients[i].relay = (i / s.rooms) % run.relays.size();
    }
    std::vector<pid_t> pids;
    if (relay.pid() > 0) pids.push_back(relay.pid());
    run_to_end(run.io, long_scenario(run, s.rooms, std::chrono::seconds(s.duration), s.rate, pids, -1, out), out);
    if (s.relays.empty()) {
      out["hold_s"] = s.hold;
      out["hold_spread"] = s.spread.empty() ? json("default") : json(std::stod(s.spread));
    }
  } catch (const std::exception& e) {
    out["error"] = e.what();
  }
  return out;
}

// Binding to port 0 makes the kernel choose an unused port. The acceptor closes on return, so
// redis-server can bind it.
std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// A private redis-server on a free loopback port that keeps nothing on disk.
Redis start_redis() {
  Redis r;
  r.folder = std::make_unique<TempFolder>("redis-bench");
  r.process = std::make_unique<HelperProcess>(r.folder->path() + "/redis.log");
  r.port = free_port();
  HelperProcess::Launch launch;
  launch.argv = {"redis-server", "--port", std::to_string(r.port), "--bind", "127.0.0.1", "--save", "",
                 "--appendonly", "no", "--dir", r.folder->path(), "--maxclients", "1000"};
  r.process->start(launch);
  for (int i = 0; i < 500; ++i) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), r.port), ec);
    if (!ec) return r;
    if (!r.process->running()) throw std::runtime_error("redis-server did not start (is it installed?)");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("redis-server did not start");
}

// The long run over two relay processes sharing their rooms through one Redis: polls spread over
// both, each message posted through the other process than the one its addressee polls.
json run_shared(const Settings& s) {
  Redis redis;
  Relay a, b;
  json out;
  try {
    redis = start_redis();
    const std::vector<std::string> shared = {"--redis-url", "redis://127.0.0.1:" + std::to_string(redis.port)};
    a = start_relay(s.hold, s.spread, shared);
    b = start_relay(s.hold, s.spread, shared);
    LongRun run;
    for (const Relay* relay : {&a, &b}) {
      RelayUrl url;
      url.endpoint = tcp::endpoint(asio::ip::make_address("127.0.0.1"), relay->port);
      run.relays.push_back(url);
    }
    run.clients.resize(s.polls);
    for (std::size_t i = 0; i < s.polls; ++i) {
      run.clients[i].room = std::to_string(100000 + i % s.rooms);
      run.clients[i].peer = "p" + std::to_string(i);
      run.clients[i].relay = (i / s.rooms) % run.relays.size();
    }
    run_to_end(run.io, long_scenario(run, s.rooms, std::chrono::seconds(s.duration), s.rate, {a.pid(), b.pid()}, redis.pid(), out),
               out);
    out["bench"] = "relay_load_shared";
    out["hold_s"] = s.hold;
  } catch (const std::exception& e) {
    out["error"] = e.what();
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  const char* usage =
      "usage: bench_relay_load [--run burst|long|shared|both|all] [--polls N] [--rooms M] [--messages K]\n"
      "                        [--duration S] [--rate R] [--hold S] [--hold-spread F]\n"
      "                        [--relays http://host:port[,...]]\n";
  try {
    // Options come strictly in pairs of flag and value. A missing value, an unknown flag or an
    // unreadable number throws, and the handler below answers with the usage text and exit code 2.
    for (int i = 1; i < argc; i += 2) {
      const std::string flag = argv[i];
      if (i + 1 >= argc) throw std::invalid_argument(flag);
      const std::string value = argv[i + 1];
      if (flag == "--run") s.run = value;
      else if (flag == "--polls") s.polls = std::stoul(value);
      else if (flag == "--rooms") s.rooms = std::stoul(value);
      else if (flag == "--messages") s.messages = std::stoul(value);
      else if (flag == "--duration") s.duration = std::stol(value);
      else if (flag == "--rate") s.rate = std::stod(value);
      else if (flag == "--hold") s.hold = std::stoi(value);
      else if (flag == "--hold-spread") s.spread = std::to_string(std::stod(value));
      else if (flag == "--relays") s.relays = value;
      else throw std::invalid_argument(flag);
    }
    if (s.run != "burst" && s.run != "long" && s.run != "shared" && s.run != "both" && s.run != "all")
      throw std::invalid_argument("--run");
    // Zero would break later arithmetic: the rate is a divisor, and the number of polls is a
    // modulus when choosing an addressee.
    if (s.polls == 0 || s.duration <= 0 || s.rate <= 0 || s.hold <= 0 || s.hold > 24)
      throw std::invalid_argument("a value out of range");
  } catch (const std::exception&) {
    std::cerr << usage;
    return 2;
  }
  // Room ids are 100000 plus the index, so this range keeps them at six digits, from 100000 to
  // 999999.
  s.rooms = std::clamp<std::size_t>(s.rooms, 1, 900000);
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  // Raises the soft limit to the hard one, which needs no privileges. Each poll holds one
  // descriptor here, and the check below keeps 100 spare for the other connections and files.
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);  // the relay child inherits it
  if (lim.rlim_max < s.polls + 100) {
    std::cerr << "bench_relay_load: descriptor limit " << lim.rlim_max << " is too low for " << s.polls << " polls\n";
    return 1;
  }

  bool failed = false;
  for (const std::string scenario : {"burst", "long", "shared"}) {
    // "both" leaves out the shared run, which needs redis-server; "all" includes it.
    const bool chosen = s.run == scenario || s.run == "all" || (s.run == "both" && scenario != "shared");
    if (!chosen) continue;
    const json out = scenario == "burst" ? run_burst(s) : scenario == "long" ? run_long(s) : run_shared(s);
    std::cout << out.dump() << std::endl;
    // One failed scenario does not stop the next ones, but it makes the exit code 1.
    failed = failed || out.contains("error");
  }
  return failed ? 1 : 0;
}
