/*
 * Starts real relay and redis-server processes for the tests and talks to them over blocking
 * loopback sockets. Both process wrappers launch a child, wait until it proves ready, then expose
 * its port; a relay may own a Redis that outlives it. Peer builds JSON actions and passes them to
 * HttpClient, which turns them into HTTP on one reusable connection, while raw_exchange skips HTTP
 * handling so tests can send malformed bytes. Failures mostly surface as exceptions, which fail
 * the running test with a reason.
 */
#include "relay_harness.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef NIDORA_RELAY_BIN
#error "NIDORA_RELAY_BIN must name the relay binary"
#endif

namespace relaytest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

// Searches PATH first and the system folders last, so a redis-server on PATH wins. An unset or
// empty PATH falls back to /usr/bin:/bin, and empty entries, as in "/a::/b", are skipped.
std::string find_redis_server() {
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/bin:/bin";
  dirs += ":/usr/sbin:/usr/bin";
  std::stringstream ss(dirs);
  for (std::string dir; std::getline(ss, dir, ':');) {
    const std::string candidate = dir + "/redis-server";
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("redis-server is not installed (Debian package redis-server): these tests need it");
}

// Binding to port 0 makes the kernel choose an unused port. The acceptor closes on return, which
// leaves the port for redis-server to bind.
std::uint16_t free_loopback_port() {
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return probe.local_endpoint().port();
}

// Sends Redis's inline form of PING, which needs no client library. A refused connection is normal
// while the server is still starting, so every exception counts as "not up yet".
bool answers_ping(std::uint16_t port) {
  try {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    asio::write(socket, asio::buffer(std::string("PING\r\n")));
    char buf[64];
    const std::size_t n = socket.read_some(asio::buffer(buf));
    // "-NOAUTH" also means it is up, only guarded by a password.
    return n > 0 && (std::string(buf, n).rfind("+PONG", 0) == 0 || std::string(buf, n).rfind("-NOAUTH", 0) == 0);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool testing_with_redis() {
  const char* store = std::getenv("NIDORA_RELAY_TEST_STORE");
  return store && std::string(store) == "redis";
}

RedisServer::RedisServer(std::vector<std::string> extra) : extra_(std::move(extra)) {
  // Called only for its exception: a missing redis-server is reported before a port is chosen.
  find_redis_server();
  port_ = free_loopback_port();
  start();
}

RedisServer::~RedisServer() { stop(); }

void RedisServer::start() {
  HelperProcess::Launch launch;
  // "--daemonize no" keeps redis-server as the direct child, so that running(), stop() and
  // signal() act on the server itself.
  launch.argv = {find_redis_server(), "--port", std::to_string(port_), "--bind", "127.0.0.1", "--save", "",
                 "--appendonly", "no", "--dir", folder_.path(), "--daemonize", "no"};
  launch.argv.insert(launch.argv.end(), extra_.begin(), extra_.end());
  process_.start(launch);
  for (int i = 0; i < 1000; ++i) {
    if (answers_ping(port_)) return;
    // Tells a server that died, for example on a bad extra argument, from one that is merely slow,
    // and reports its output at once instead of using up all 1000 tries.
    if (!process_.running()) throw std::runtime_error("redis-server exited at start: " + process_.output());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("redis-server did not answer on port " + std::to_string(port_));
}

void RedisServer::stop() { process_.stop(); }

void RedisServer::signal(int sig) { process_.signal(sig); }

// The arguments are completed once, here, so restart() reuses the same Redis and the same web
// setting. Each default is added only when the caller did not pass the matching flag.
RelayProcess::RelayProcess(std::vector<std::string> args, unsigned open_files, std::string program)
    : args_(std::move(args)), program_(program.empty() ? NIDORA_RELAY_BIN : std::move(program)), open_files_(open_files) {
  if (testing_with_redis() && std::find(args_.begin(), args_.end(), "--redis-url") == args_.end()) {
    redis_ = std::make_unique<RedisServer>();
    args_.push_back("--redis-url");
    args_.push_back(redis_->url());
  }
  // A built web app beside the relay binary would answer paths the tests expect as 404s.
  if (program_ == NIDORA_RELAY_BIN && std::find(args_.begin(), args_.end(), "--web-root") == args_.end() &&
      std::find(args_.begin(), args_.end(), "--no-web") == args_.end())
    args_.push_back("--no-web");
  start();
}

// Stops the relay before the members are destroyed, so its private Redis is still there while it
// shuts down.
RelayProcess::~RelayProcess() { stop(); }

void RelayProcess::start() {
  HelperProcess::Launch launch;
  // Port 0 lets the relay pick a new port at each start. An HttpClient or Peer keeps the port it
  // was built with, so make new ones after restart().
  launch.argv = {program_, "--address", "127.0.0.1", "--port", "0", "--data-dir", folder_.path() + "/data"};
  launch.argv.insert(launch.argv.end(), args_.begin(), args_.end());
  launch.openFiles = open_files_;
  // Must be taken before the process starts: the wait below then searches only this start's output
  // and cannot pick up the port of an earlier run.
  const std::size_t before = process_.mark();
  process_.start(launch);
  // This start's "listening" line names the port the relay picked.
  static const std::regex listening(R"re("event":"listening".*?"port":(\d+))re");
  port_ = static_cast<std::uint16_t>(std::stoi(process_.waitForOutput(listening, std::chrono::seconds(10), before)[1]));
}

void RelayProcess::stop() { process_.stop(); }

void RelayProcess::signal(int sig) { process_.signal(sig); }

void RelayProcess::restart() {
  stop();
  start();
}

std::string RelayProcess::log() const { return process_.output(); }

std::size_t held_polls(std::uint16_t port) {
  HttpClient client(port, "127.0.0.250");
  const json health = client.request("GET", HttpClient::endpoint(), "", {{"Connection", "close"}}).parsed();
  // An answer that is not JSON parses to a discarded value, which is no object, so it ends here
  // too.
  if (!health.is_object() || !health.contains("held_polls"))
    throw std::runtime_error("the relay does not tell its held polls: " + health.dump());
  return health["held_polls"].get<std::size_t>();
}

bool wait_for_held_polls(const std::vector<std::uint16_t>& ports, std::size_t count) {
  for (int i = 0; i < 1000; ++i) {
    std::size_t held = 0;
    for (const std::uint16_t port : ports) held += held_polls(port);
    // The sum must match exactly. With two relays and a count of 3, 1 + 2 succeeds, while 2 + 2
    // keeps waiting for a poll to end.
    if (held == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The root must exist before write() is given a "../x" path, because the system resolves "web/.."
// only through a real folder.
TempWebRoot::TempWebRoot() { std::filesystem::create_directory(root()); }

void TempWebRoot::write(const std::string& relative, const std::string& content) const {
  const std::filesystem::path path = std::filesystem::path(root()) / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void TempWebRoot::symlink(const std::string& relative, const std::string& target) const {
  const std::filesystem::path path = std::filesystem::path(root()) / relative;
  std::filesystem::create_directories(path.parent_path());
  // The target is stored as given, so a relative one is resolved from the link's own folder:
  // "../private/secret.txt" in a link at the top of the root leads beside the root.
  std::filesystem::create_symlink(target, path);
}

// Does not throw on bad JSON: the result is then a discarded value, for which is_object() is
// false.
json HttpResponse::parsed() const { return json::parse(body, nullptr, false); }

struct HttpClient::Impl {
  Impl(std::uint16_t p, std::string s) : port(p), source(std::move(s)) {}
  std::uint16_t port;
  std::string source;
  asio::io_context io;
  // Empty means no open connection; request() then connects before sending.
  std::optional<beast::tcp_stream> stream;
  // Holds bytes read beyond one answer for the next read, so it must be cleared with each new
  // connection.
  beast::flat_buffer buffer;

  void connect() {
    stream.emplace(io);
    stream->socket().open(tcp::v4());
    // Binding has to come between open and connect to fix the source address the relay sees; port
    // 0 leaves the source port to the kernel.
    stream->socket().bind(tcp::endpoint(asio::ip::make_address(source), 0));
    stream->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    buffer.clear();
  }

  HttpResponse exchange(const http::request<http::string_body>& req) {
    http::write(*stream, req);
    http::response_parser<http::string_body> parser;
    parser.body_limit(16 * 1024 * 1024);
    // An answer to HEAD may declare a Content-Length yet carries no body; without this the read
    // would wait for bytes that never come.
    parser.skip(req.method() == http::verb::head);
    http::read(*stream, buffer, parser);
    auto res = parser.release();
    HttpResponse out;
    out.status = res.result_int();
    for (const auto& f : res) {
      std::string name(f.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A header that appears more than once keeps only its last value.
      out.headers[name] = std::string(f.value());
    }
    out.body = res.body();
    // Drops the connection when the answer rules out reuse, so the next request opens a new one.
    if (!res.keep_alive()) stream.reset();
    return out;
  }
};

HttpClient::HttpClient(std::uint16_t port, std::string source) : impl_(new Impl(port, std::move(source))) {}
HttpClient::~HttpClient() { delete impl_; }

HttpResponse HttpClient::request(const std::string& method, const std::string& target, const std::string& body,
                                 const std::map<std::string, std::string>& headers) {
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::accept, "application/json");
  // Set after the defaults, so a caller can replace Host or Accept; Content-Type is set later and
  // wins whenever there is a body or the method is POST.
  for (const auto& [k, v] : headers) req.set(k, v);
  if (!body.empty() || method == "POST") {
    req.set(http::field::content_type, "application/json");
    req.body() = body;
  }
  // Derives Content-Length from the body, so it must follow the body assignment.
  req.prepare_payload();
  // A kept-alive connection the relay closed meanwhile fails once; retry on a new one.
  for (int attempt = 0;; ++attempt) {
    try {
      if (!impl_->stream) impl_->connect();
      return impl_->exchange(req);
    } catch (const std::exception&) {
      impl_->stream.reset();
      // The second failure reaches the caller, which is how a test sees a relay that closes every
      // new connection unanswered.
      if (attempt == 1) throw;
    }
  }
}

HttpResponse HttpClient::post(const json& body, const std::string& token,
                              const std::map<std::string, std::string>& headers) {
  return request("POST", endpoint(token), body.dump(), headers);
}

RawResult raw_exchange(std::uint16_t port, const std::string& bytes, int give_up_after_ms, const std::string& source) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.open(tcp::v4());
  socket.bind(tcp::endpoint(asio::ip::make_address(source), 0));
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. The limit
  // applies to each recv, so arriving data starts it anew.
  timeval tv{give_up_after_ms / 1000, (give_up_after_ms % 1000) * 1000};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  asio::write(socket, asio::buffer(bytes));
  RawResult out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(socket.native_handle(), buf, sizeof buf, 0);
    if (n > 0) {
      out.data.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    // A timed-out recv reports EAGAIN or EWOULDBLOCK, meaning we gave up. An orderly end (0) or
    // another error, such as a reset, counts as closed.
    out.closed_by_relay = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    break;
  }
  return out;
}

// Builds the inner message only; an empty `to` or a null payload leaves its field out. For an
// addressed message, pass the same `to` to send(), since the relay refuses a mismatch.
json Peer::message(const std::string& type, const std::string& to, json payload) const {
  json m;
  m["type"] = type;
  m["roomId"] = room_;
  m["fromRole"] = role_;
  m["fromPeerId"] = id_;
  if (!to.empty()) m["toPeerId"] = to;
  if (!payload.is_null()) m["payload"] = payload;
  return m;
}

HttpResponse Peer::join() {
  return client_.post({{"action", "join"}, {"roomId", room_}, {"fromRole", role_}, {"fromPeerId", id_}});
}

HttpResponse Peer::send(const json& message, const std::string& to) {
  json body{{"action", "send"}, {"roomId", room_}, {"fromRole", role_}, {"fromPeerId", id_}};
  if (!to.empty()) body["toPeerId"] = to;
  body["message"] = message;
  return client_.post(body);
}

HttpResponse Peer::hangup(const std::string& to) {
  json body{{"action", "hangup"}, {"roomId", room_}, {"fromRole", role_}, {"fromPeerId", id_}};
  if (!to.empty()) body["toPeerId"] = to;
  return client_.post(body);
}

// Sends the current cursor but does not advance it, so repeated raw polls ask from the same point.
HttpResponse Peer::poll_raw(bool wait) {
  return client_.post({{"action", "poll"},
                       {"roomId", room_},
                       {"fromRole", role_},
                       {"fromPeerId", id_},
                       {"since", since},
                       {"wait", wait ? 1 : 0}});
}

std::vector<json> Peer::poll(bool wait) {
  const HttpResponse r = poll_raw(wait);
  // Throws before the cursor is touched, so a failed poll leaves `since` where it was.
  if (r.status != 200) throw std::runtime_error("poll answered " + std::to_string(r.status) + ": " + r.body);
  const json body = r.parsed();
  if (body.contains("since")) since = body["since"].get<std::uint64_t>();
  std::vector<json> out;
  for (const auto& m : body.value("messages", json::array())) out.push_back(m);
  return out;
}

}  // namespace relaytest
