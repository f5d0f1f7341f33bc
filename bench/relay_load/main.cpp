// bench_relay_load: parks many long polls on one relay process, then posts addressed messages
// one at a time and measures how long each takes to come out of its held poll.
// Prints one JSON line. Options: --polls N (10000) --rooms M (1000) --messages K (2000).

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

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kTarget = "/signal.php?token=lanternmoss4817";

struct Relay {
  pid_t pid = -1;
  std::uint16_t port = 0;
  std::string dir;
};

Relay start_relay() {
  Relay r;
  char tmpl[] = "/tmp/nidora-relay-bench-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  r.dir = tmpl;
  const std::string log = r.dir + "/relay.log";
  r.pid = fork();
  if (r.pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    const std::string data = r.dir + "/data";
    execl(NIDORA_RELAY_BIN, NIDORA_RELAY_BIN, "--port", "0", "--data-dir", data.c_str(), "--poll-hold", "24",
          "--max-connections", "30000", "--max-connections-per-address", "0", "--join-limit", "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  static const std::regex listening(R"re("event":"listening".*?"port":(\d+))re");
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::smatch m;
    if (std::regex_search(text, m, listening)) {
      r.port = static_cast<std::uint16_t>(std::stoi(m[1]));
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("relay did not start");
}

long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

http::request<http::string_body> post(const json& body) {
  http::request<http::string_body> req{http::verb::post, kTarget, 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/json");
  req.body() = body.dump();
  req.prepare_payload();
  return req;
}

struct PollClient {
  std::string room, peer;
  bool written = false, answered = false;
  Clock::time_point answered_at{};
  std::string body;
  bool failed = false;
  asio::steady_timer* waiter = nullptr;  // set while the sender waits for this poll's answer
};

struct Bench {
  asio::io_context io{1};
  tcp::endpoint relay;
  std::vector<PollClient> polls;
  std::size_t written = 0, answered = 0, errors = 0;
};

asio::awaitable<void> run_poll(Bench& b, std::size_t i) {
  PollClient& p = b.polls[i];
  beast::tcp_stream stream(b.io);
  boost::system::error_code ec;
  co_await stream.async_connect(b.relay, asio::redirect_error(asio::use_awaitable, ec));
  if (!ec) {
    stream.socket().set_option(tcp::no_delay(true), ec);
    const json body{{"action", "poll"}, {"roomId", p.room}, {"fromRole", "parent"}, {"fromPeerId", p.peer},
                    {"since", 0}, {"wait", 1}};
    auto req = post(body);
    co_await http::async_write(stream, req, asio::redirect_error(asio::use_awaitable, ec));
  }
  p.written = true;
  ++b.written;
  if (!ec) {
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    co_await http::async_read(stream, buffer, res, asio::redirect_error(asio::use_awaitable, ec));
    p.answered_at = Clock::now();
    if (!ec && res.result_int() == 200) p.body = res.body();
  }
  p.failed = static_cast<bool>(ec);
  if (ec) ++b.errors;
  p.answered = true;
  ++b.answered;
  if (p.waiter) p.waiter->cancel();
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
}

asio::awaitable<void> sleep_ms(int ms) {
  asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
  co_await t.async_wait(asio::use_awaitable);
}

asio::awaitable<void> scenario(Bench& b, std::size_t rooms, std::size_t messages, pid_t relay_pid, json& out) {
  beast::tcp_stream control(b.io);
  co_await control.async_connect(b.relay, asio::use_awaitable);
  control.socket().set_option(tcp::no_delay(true));
  beast::flat_buffer buffer;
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
  const long rss_before = rss_kb(relay_pid);

  // Open the polls, a bounded number of connection attempts at a time.
  for (std::size_t i = 0; i < b.polls.size(); ++i) {
    while (i - b.written > 256) co_await sleep_ms(1);
    asio::co_spawn(b.io, run_poll(b, i), asio::detached);
  }
  while (b.written < b.polls.size()) co_await sleep_ms(5);
  co_await sleep_ms(1500);  // let the relay take them all in
  const long rss_after = rss_kb(relay_pid);
  const std::size_t held = b.polls.size() - b.answered;

  // Wake one poll at a time with a message addressed to its peer.
  std::vector<double> wake_ms;
  std::size_t delivered = 0, lost = 0, wrong = 0;
  const std::size_t answered_before = b.answered;
  const std::size_t count = std::min(messages, b.polls.size());
  const std::size_t stride = std::max<std::size_t>(1, b.polls.size() / std::max<std::size_t>(1, count));
  for (std::size_t k = 0; k < count; ++k) {
    PollClient& p = b.polls[(k * stride) % b.polls.size()];
    if (p.answered) {
      ++lost;
      continue;
    }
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
    if (!p.answered) {
      waiter.expires_after(std::chrono::seconds(5));
      boost::system::error_code ec;
      co_await waiter.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    p.waiter = nullptr;
    if (!p.answered || p.failed) {
      ++lost;
      continue;
    }
    const json body = json::parse(p.body, nullptr, false);
    const auto& list = body.is_object() ? body.value("messages", json::array()) : json::array();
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
  for (std::size_t r = 0, done = 0; r < rooms && done < fanout_rooms; ++r) {
    const std::string room = std::to_string(100000 + r);
    std::vector<PollClient*> members;
    bool whole = true;
    for (std::size_t i = r; i < b.polls.size(); i += rooms) {
      whole = whole && !b.polls[i].answered;
      members.push_back(&b.polls[i]);
    }
    if (!whole || members.empty()) continue;
    ++done;
    const std::string id = "b" + room;
    json msg{{"type", "cryAlert"}, {"roomId", room}, {"fromRole", "baby"}, {"fromPeerId", "st" + room},
             {"payload", {{"active", true}, {"reason", "motion"}, {"id", id}}}};
    const json send{{"action", "send"}, {"roomId", room}, {"fromRole", "baby"}, {"fromPeerId", "st" + room},
                    {"message", msg}};
    const auto start = Clock::now();
    if (co_await call(send) != 200) ++b.errors;
    double slowest = 0;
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
  auto pct = [](const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0.0;
    const auto idx = static_cast<std::size_t>(std::ceil(q * sorted.size())) - 1;
    return std::round(sorted[std::min(idx, sorted.size() - 1)] * 1000) / 1000;
  };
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
  out["rss_per_poll_kb"] = held ? std::round(double(rss_after - rss_before) / held * 100) / 100 : 0.0;
  out["stray_answers"] = wrong;
  out["errors"] = b.errors;
  b.io.stop();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t polls = 10000, rooms = 1000, messages = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::size_t value = std::stoul(argv[i + 1]);
    if (flag == "--polls") polls = value;
    else if (flag == "--rooms") rooms = value;
    else if (flag == "--messages") messages = value;
    else {
      std::cerr << "usage: bench_relay_load [--polls N] [--rooms M] [--messages K]\n";
      return 2;
    }
  }
  rooms = std::clamp<std::size_t>(rooms, 1, 900000);
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);  // the relay child inherits it
  if (lim.rlim_max < polls + 100) {
    std::cerr << "bench_relay_load: descriptor limit " << lim.rlim_max << " is too low for " << polls << " polls\n";
    return 1;
  }

  Relay relay;
  json out;
  try {
    relay = start_relay();
    Bench b;
    b.relay = tcp::endpoint(asio::ip::make_address("127.0.0.1"), relay.port);
    b.polls.resize(polls);
    // Peers per room stay within the relay's room size.
    for (std::size_t i = 0; i < polls; ++i) {
      b.polls[i].room = std::to_string(100000 + i % rooms);
      b.polls[i].peer = "p" + std::to_string(i);
    }
    asio::co_spawn(b.io, scenario(b, rooms, messages, relay.pid, out), [&](std::exception_ptr e) {
      if (e) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& ex) {
          out["error"] = ex.what();
        }
        b.io.stop();
      }
    });
    b.io.run();
  } catch (const std::exception& e) {
    out["error"] = e.what();
  }
  if (relay.pid > 0) {
    kill(relay.pid, SIGTERM);
    waitpid(relay.pid, nullptr, 0);
  }
  if (!relay.dir.empty()) std::filesystem::remove_all(relay.dir);
  std::cout << out.dump() << std::endl;
  return out.contains("error") ? 1 : 0;
}
