#include "relay_harness.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

std::string make_temp_dir(const char* kind) {
  std::string tmpl = std::string("/tmp/nidora-") + kind + "-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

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

std::uint16_t free_loopback_port() {
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return probe.local_endpoint().port();
}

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
  find_redis_server();
  dir_ = make_temp_dir("redis");
  port_ = free_loopback_port();
  try {
    start();
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    throw;
  }
}

RedisServer::~RedisServer() {
  stop();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void RedisServer::start() {
  std::vector<std::string> argv_s = {find_redis_server(), "--port", std::to_string(port_), "--bind", "127.0.0.1",
                                     "--save", "", "--appendonly", "no", "--dir", dir_, "--daemonize", "no"};
  argv_s.insert(argv_s.end(), extra_.begin(), extra_.end());
  const std::string log_path = dir_ + "/redis.log";
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  for (int i = 0; i < 1000; ++i) {
    if (answers_ping(port_)) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream in(log_path);
      std::stringstream text;
      text << in.rdbuf();
      throw std::runtime_error("redis-server exited at start: " + text.str());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("redis-server did not answer on port " + std::to_string(port_));
}

void RedisServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGCONT);  // a stopped server must run to end
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void RedisServer::signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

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
  char tmpl[] = "/tmp/nidora-relay-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  try {
    start();
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    throw;
  }
}

RelayProcess::~RelayProcess() {
  stop();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void RelayProcess::start() {
  ++starts_;
  const std::string log_path = dir_ + "/relay.log";
  std::vector<std::string> argv_s = {program_, "--address", "127.0.0.1", "--port", "0", "--data-dir",
                                     dir_ + "/data"};
  argv_s.insert(argv_s.end(), args_.begin(), args_.end());
  const auto before = log().size();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    if (open_files_) {
      const rlimit lim{open_files_, open_files_};
      setrlimit(RLIMIT_NOFILE, &lim);
    }
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Wait for this start's "listening" line; it names the port the relay picked.
  static const std::regex listening(R"re("event":"listening".*?"port":(\d+))re");
  for (int i = 0; i < 1000; ++i) {
    const std::string text = log().substr(before);
    std::smatch m;
    if (std::regex_search(text, m, listening)) {
      port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("relay exited at start: " + text);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("relay did not start: " + log());
}

void RelayProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void RelayProcess::signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

void RelayProcess::restart() {
  stop();
  start();
}

std::string RelayProcess::log() const {
  std::ifstream in(dir_ + "/relay.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TempWebRoot::TempWebRoot() : dir_(make_temp_dir("web")) { std::filesystem::create_directory(root()); }

TempWebRoot::~TempWebRoot() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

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
  std::filesystem::create_symlink(target, path);
}

json HttpResponse::parsed() const { return json::parse(body, nullptr, false); }

struct HttpClient::Impl {
  Impl(std::uint16_t p, std::string s) : port(p), source(std::move(s)) {}
  std::uint16_t port;
  std::string source;
  asio::io_context io;
  std::optional<beast::tcp_stream> stream;
  beast::flat_buffer buffer;

  void connect() {
    stream.emplace(io);
    stream->socket().open(tcp::v4());
    stream->socket().bind(tcp::endpoint(asio::ip::make_address(source), 0));
    stream->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    buffer.clear();
  }

  HttpResponse exchange(const http::request<http::string_body>& req) {
    http::write(*stream, req);
    http::response_parser<http::string_body> parser;
    parser.body_limit(16 * 1024 * 1024);
    parser.skip(req.method() == http::verb::head);
    http::read(*stream, buffer, parser);
    auto res = parser.release();
    HttpResponse out;
    out.status = res.result_int();
    for (const auto& f : res) {
      std::string name(f.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out.headers[name] = std::string(f.value());
    }
    out.body = res.body();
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
  for (const auto& [k, v] : headers) req.set(k, v);
  if (!body.empty() || method == "POST") {
    req.set(http::field::content_type, "application/json");
    req.body() = body;
  }
  req.prepare_payload();
  // A kept-alive connection the relay closed meanwhile fails once; retry on a new one.
  for (int attempt = 0;; ++attempt) {
    try {
      if (!impl_->stream) impl_->connect();
      return impl_->exchange(req);
    } catch (const std::exception&) {
      impl_->stream.reset();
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
    out.closed_by_relay = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    break;
  }
  return out;
}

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
  if (r.status != 200) throw std::runtime_error("poll answered " + std::to_string(r.status) + ": " + r.body);
  const json body = r.parsed();
  if (body.contains("since")) since = body["since"].get<std::uint64_t>();
  std::vector<json> out;
  for (const auto& m : body.value("messages", json::array())) out.push_back(m);
  return out;
}

}  // namespace relaytest
