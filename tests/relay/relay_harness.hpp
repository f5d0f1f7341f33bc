#pragma once
// Test support: a real nidora-relay process on loopback and small blocking HTTP clients.

#include "helper_process.h"
#include "temp_folder.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace relaytest {

using json = nlohmann::ordered_json;

inline const std::string kToken = "lanternmoss4817";

// A private redis-server on a free loopback port, keeping nothing on disk, in a temporary folder
// that goes with it. Throws (so the test fails, saying why) when redis-server is not installed.
class RedisServer {
 public:
  // `extra`: more redis-server arguments (e.g. --requirepass).
  explicit RedisServer(std::vector<std::string> extra = {});
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  void stop();   // SIGTERM and wait
  void start();  // again, on the same port and empty
  void signal(int sig);  // without waiting (SIGSTOP/SIGCONT)
  std::uint16_t port() const { return port_; }
  std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }

 private:
  std::vector<std::string> extra_;
  TempFolder folder_{"redis-test"};
  HelperProcess process_{folder_.path() + "/redis.log"};
  std::uint16_t port_ = 0;
};

// Which room store relays started by RelayProcess use: the in-process one, or (when the test
// program runs with NIDORA_RELAY_TEST_STORE=redis) a private redis-server per relay.
bool testing_with_redis();

// Starts the relay with a fresh data folder (kept across restart()) and its log in that folder.
class RelayProcess {
 public:
  // `open_files`: when not 0, the relay's open-file limit (soft and hard). Without --web-root in
  // `args` the relay serves no web app (--no-web), unless `program` names a copy of the relay
  // that a test placed to see where it finds its web app.
  explicit RelayProcess(std::vector<std::string> args = {}, unsigned open_files = 0, std::string program = "");
  ~RelayProcess();
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  void stop();     // SIGTERM and wait
  void signal(int sig);  // without waiting
  void restart();  // stop, then start on a new port with the same data folder
  std::uint16_t port() const { return port_; }
  const std::string& data_dir() const { return folder_.path(); }
  std::string log() const;

 private:
  void start();
  std::vector<std::string> args_;
  std::string program_;
  std::unique_ptr<RedisServer> redis_;  // when testing_with_redis() and the args name no Redis
  unsigned open_files_ = 0;
  TempFolder folder_{"relay-test"};
  HelperProcess process_{folder_.path() + "/relay.log"};
  std::uint16_t port_ = 0;
};

// A folder made for one test: `root()` is a web root inside it, so a test can put files both in
// the root and beside it (where nothing may be served from). Removed with the object.
class TempWebRoot {
 public:
  TempWebRoot();

  std::string root() const { return folder_.path() + "/web"; }
  const std::string& dir() const { return folder_.path(); }
  // `relative` to root(); folders are made as needed. "../x" lands beside the root.
  void write(const std::string& relative, const std::string& content) const;
  void symlink(const std::string& relative, const std::string& target) const;

 private:
  TempFolder folder_{"web-test"};
};

struct HttpResponse {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  json parsed() const;
};

// One keep-alive connection, reopened when the relay closed it.
class HttpClient {
 public:
  // `source` picks the loopback address the requests come from (127.0.0.0/8 all reach the relay).
  explicit HttpClient(std::uint16_t port, std::string source = "127.0.0.1");
  ~HttpClient();
  HttpResponse request(const std::string& method, const std::string& target, const std::string& body = "",
                       const std::map<std::string, std::string>& headers = {});
  HttpResponse post(const json& body, const std::string& token = kToken,
                    const std::map<std::string, std::string>& headers = {});
  static std::string endpoint(const std::string& token = kToken) { return "/signal.php?token=" + token; }

 private:
  struct Impl;
  Impl* impl_;
};

// How many polls the relay on `port` holds now, from its reachability answer (which tells it to
// clients on this machine). Asked from an address of its own (127.0.0.250), neither a proxy's nor
// a client's in any test, so it spends no one's per-address budget.
std::size_t held_polls(std::uint16_t port);
// Waits until the relays on `ports` hold `count` polls between them; false when they do not
// within 10 s.
bool wait_for_held_polls(const std::vector<std::uint16_t>& ports, std::size_t count);

// Writes raw bytes and reads whatever comes back until the relay closes the connection
// (or `give_up_after_ms`, a safety net so a broken relay fails the test instead of hanging it).
struct RawResult {
  std::string data;
  bool closed_by_relay = false;  // false: we gave up waiting
};
RawResult raw_exchange(std::uint16_t port, const std::string& bytes, int give_up_after_ms = 15000,
                       const std::string& source = "127.0.0.1");

// A device in a room, speaking the client's request shapes.
class Peer {
 public:
  Peer(std::uint16_t port, std::string room, std::string role, std::string id, std::string source = "127.0.0.1")
      : client_(port, std::move(source)), room_(std::move(room)), role_(std::move(role)), id_(std::move(id)) {}

  HttpResponse join();
  HttpResponse send(const json& message, const std::string& to = "");
  HttpResponse hangup(const std::string& to = "");
  // One poll with the current cursor; stores the returned cursor like the client does.
  std::vector<json> poll(bool wait = true);
  HttpResponse poll_raw(bool wait = true);

  json message(const std::string& type, const std::string& to = "", json payload = nullptr) const;

  const std::string& id() const { return id_; }
  const std::string& room() const { return room_; }
  std::uint64_t since = 0;

 private:
  HttpClient client_;
  std::string room_, role_, id_;
};

}  // namespace relaytest
