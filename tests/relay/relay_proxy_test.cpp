// The relay behind haproxy (Debian's package), configured from relay/deploy/haproxy.cfg.example:
// the protocol through the proxy, the client address the relay sees, the proxy's own
// per-address connection limit, and held polls that no proxy timeout cuts short.

#include "relay_harness.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>


#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#ifndef NIDORA_HAPROXY_EXAMPLE
#error "NIDORA_HAPROXY_EXAMPLE must name the deployment example"
#endif

using namespace relaytest;

namespace {

std::string find_haproxy() {
  for (const char* path : {"/usr/sbin/haproxy", "/usr/bin/haproxy", "/usr/local/sbin/haproxy"})
    if (access(path, X_OK) == 0) return path;
  return {};
}

std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string trimmed(const std::string& line) {
  const auto first = line.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : line.substr(first);
}

// The deployment example made runnable here: listening on a private loopback port without TLS,
// the given relays as its servers, no system paths (log socket, chroot, user, stats socket), fewer
// connections.
std::string config_from_example(std::uint16_t port, const std::vector<std::uint16_t>& relays,
                                unsigned connections_per_address) {
  std::istringstream example(read_file(NIDORA_HAPROXY_EXAMPLE));
  std::string out, line;
  bool bound = false, servers = false, limited = false;
  const std::string limit = "sc0_conn_cur gt 64";
  while (std::getline(example, line)) {
    const std::string t = trimmed(line);
    if (t.rfind("log /", 0) == 0 || t.rfind("chroot ", 0) == 0 || t.rfind("stats socket ", 0) == 0 ||
        t.rfind("user ", 0) == 0 || t.rfind("group ", 0) == 0)
      continue;
    // Sized for a production machine; the test's descriptor limit is lower.
    if (t.rfind("maxconn ", 0) == 0) {
      out += "    maxconn 1000\n";
      continue;
    }
    if (t.rfind("bind ", 0) == 0) {
      if (!bound) out += "    bind 127.0.0.1:" + std::to_string(port) + "\n";
      bound = true;
      continue;
    }
    if (t.rfind("server ", 0) == 0) {
      if (!servers)
        for (std::size_t i = 0; i < relays.size(); ++i)
          out += "    server relay" + std::to_string(i) + " 127.0.0.1:" + std::to_string(relays[i]) + "\n";
      servers = true;
      continue;
    }
    if (const auto at = line.find(limit); at != std::string::npos) {
      line.replace(at, limit.size(), "sc0_conn_cur gt " + std::to_string(connections_per_address));
      limited = true;
    }
    out += line + "\n";
  }
  if (!bound || !servers || !limited)
    throw std::runtime_error("the haproxy example has no bind line, server lines or '" + limit + "' any more");
  return out;
}

// haproxy in the foreground, in a temp folder, ended by its pid.
class HaproxyProcess {
 public:
  HaproxyProcess(const std::vector<std::uint16_t>& relays, unsigned connections_per_address) {
    const std::string binary = find_haproxy();
    if (binary.empty())
      throw std::runtime_error("haproxy is not installed (Debian package haproxy; scripts/setup installs it)");
    port_ = free_port();
    std::ofstream(folder_.path() + "/haproxy.cfg") << config_from_example(port_, relays, connections_per_address);
    HelperProcess::Launch launch;
    launch.argv = {binary, "-db", "-f", folder_.path() + "/haproxy.cfg"};
    process_.start(launch);
    // Ready once a request gets through to a relay.
    for (int i = 0; i < 200; ++i) {
      if (!process_.running()) throw std::runtime_error("haproxy exited at start: " + log());
      try {
        HttpClient probe(port_, "127.0.0.9");
        if (probe.request("GET", HttpClient::endpoint(), "", {{"Connection", "close"}}).status == 200) return;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("haproxy did not pass requests on: " + log());
  }
  HaproxyProcess(const HaproxyProcess&) = delete;
  HaproxyProcess& operator=(const HaproxyProcess&) = delete;

  std::uint16_t port() const { return port_; }
  std::string log() const { return process_.output(); }

 private:
  TempFolder folder_{"haproxy-test"};
  HelperProcess process_{folder_.path() + "/haproxy.log"};
  std::uint16_t port_ = 0;
};

class ThroughProxy : public ::testing::Test {
 protected:
  // As deployed: two relays sharing their rooms through one Redis, so a room's requests may land
  // on either.
  static constexpr int kRelays = 2;

  void start(std::vector<std::string> relay_args, unsigned connections_per_address = 64) {
    redis = std::make_unique<RedisServer>();
    // haproxy reaches the relays from 127.0.0.1; test clients use other loopback addresses.
    relay_args.insert(relay_args.end(), {"--trusted-proxy", "127.0.0.1", "--redis-url", redis->url()});
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < kRelays; ++i) {
      relays.push_back(std::make_unique<RelayProcess>(relay_args));
      ports.push_back(relays.back()->port());
    }
    proxy = std::make_unique<HaproxyProcess>(ports, connections_per_address);
  }
  std::uint16_t port() const { return proxy->port(); }
  std::vector<std::uint16_t> relay_ports() const {
    std::vector<std::uint16_t> ports;
    for (const auto& relay : relays) ports.push_back(relay->port());
    return ports;
  }

  std::unique_ptr<RedisServer> redis;
  std::vector<std::unique_ptr<RelayProcess>> relays;
  std::unique_ptr<HaproxyProcess> proxy;
};

json ready_of(const Peer& peer, const std::string& role) {
  json ready;
  ready["type"] = "ready";
  ready["roomId"] = peer.room();
  ready["fromRole"] = role;
  ready["fromPeerId"] = peer.id();
  ready["payload"] = {{role == "baby" ? "babyPeerId" : "parentPeerId", peer.id()}};
  return ready;
}

TEST_F(ThroughProxy, ARoomWorksThroughTheProxy) {
  start({"--poll-hold", "4"});
  Peer station(port(), "310001", "baby", "station01", "127.0.0.21");
  Peer viewer(port(), "310001", "parent", "viewer01", "127.0.0.22");
  Peer other(port(), "310001", "parent", "viewer02", "127.0.0.23");

  ASSERT_EQ(station.join().status, 200u);
  ASSERT_EQ(viewer.join().status, 200u);
  ASSERT_EQ(other.join().status, 200u);
  EXPECT_EQ(viewer.poll(), (std::vector<json>{ready_of(station, "baby"), ready_of(other, "parent")}));
  EXPECT_EQ(station.poll(), (std::vector<json>{ready_of(viewer, "parent"), ready_of(other, "parent")}));
  other.poll();

  // A held poll is woken through the proxy by a message addressed to its peer only.
  auto held = std::async(std::launch::async, [&] { return viewer.poll(); });
  ASSERT_TRUE(wait_for_held_polls(relay_ports(), 1));
  const json offer = station.message("offer", viewer.id(), {{"sdp", "v=0"}});
  ASSERT_EQ(station.send(offer, viewer.id()).status, 200u);
  ASSERT_EQ(held.wait_for(std::chrono::seconds(3)), std::future_status::ready) << "woken before the hold ends";
  EXPECT_EQ(held.get(), std::vector<json>{offer});

  // To everyone else, then a hang-up.
  const json alert = station.message("cryAlert", "", {{"active", true}, {"reason", "motion"}});
  ASSERT_EQ(station.send(alert).status, 200u);
  EXPECT_EQ(viewer.poll(), std::vector<json>{alert});
  EXPECT_EQ(other.poll(), std::vector<json>{alert});
  ASSERT_EQ(viewer.hangup().status, 200u);
  const auto after = station.poll();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["type"], "hangup");
  EXPECT_EQ(after[0]["fromPeerId"], viewer.id());

  // Refusals come through unchanged, with their JSON and CORS header.
  struct Refusal {
    const char* name;
    std::string target, body;
    unsigned status;
    const char* error;
  };
  const Refusal refusals[] = {
      {"malformed JSON", HttpClient::endpoint(), "{\"action\":", 400, "malformed_json"},
      {"a room that is not a PIN", HttpClient::endpoint(),
       R"({"action":"join","roomId":"12ab56","fromRole":"baby","fromPeerId":"s1"})", 400, "bad_room"},
      {"an unknown action", HttpClient::endpoint(), R"({"action":"dance"})", 400, "unknown_action"},
      {"a wrong token", HttpClient::endpoint("guess"), R"({"action":"get_armed","roomId":"310001"})", 403,
       "forbidden"},
      {"another path", "/admin?token=" + kToken, "{}", 404, "not_found"},
  };
  HttpClient client(port(), "127.0.0.24");
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    const auto res = client.request("POST", r.target, r.body);
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(res.parsed().value("error", ""), r.error) << res.body;
    EXPECT_EQ(res.headers.count("access-control-allow-origin") ? res.headers.at("access-control-allow-origin") : "", "*");
  }
}

TEST_F(ThroughProxy, TheRelayCountsEachClientNotTheProxy) {
  start({"--join-limit", "2"});
  auto join = [&](const std::string& source, const std::string& room, std::map<std::string, std::string> headers = {}) {
    HttpClient client(port(), source);
    return client.post({{"action", "join"}, {"roomId", room}, {"fromRole", "baby"}, {"fromPeerId", "station01"}},
                       kToken, headers);
  };
  EXPECT_EQ(join("127.0.0.31", "320001").status, 200u);
  EXPECT_EQ(join("127.0.0.31", "320002").status, 200u);
  const auto refused = join("127.0.0.31", "320003");
  EXPECT_EQ(refused.status, 429u);
  EXPECT_EQ(refused.parsed().value("error", ""), "too_many_joins");
  // A client cannot pass itself off as someone else: the proxy's entry comes last.
  EXPECT_EQ(join("127.0.0.31", "320004", {{"X-Forwarded-For", "198.51.100.7"}}).status, 429u);
  // Another client behind the same proxy has its own budget.
  EXPECT_EQ(join("127.0.0.32", "320005").status, 200u);
  EXPECT_EQ(join("127.0.0.32", "320006").status, 200u);
}

TEST_F(ThroughProxy, TheProxyLimitsConnectionsPerClientAddress) {
  start({}, 3);
  std::vector<std::unique_ptr<HttpClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<HttpClient>(port(), "127.0.0.41"));
    ASSERT_EQ(held.back()->request("GET", HttpClient::endpoint()).status, 200u) << i;
  }
  HttpClient fourth(port(), "127.0.0.41");
  EXPECT_ANY_THROW(fourth.request("GET", HttpClient::endpoint())) << "refused by the proxy";
  HttpClient elsewhere(port(), "127.0.0.42");
  EXPECT_EQ(elsewhere.request("GET", HttpClient::endpoint()).status, 200u);
  held.pop_back();
  // The closed connection is uncounted at once; retry briefly while the proxy notices.
  unsigned status = 0;
  for (int i = 0; i < 50 && status != 200; ++i) {
    try {
      HttpClient again(port(), "127.0.0.41");
      status = again.request("GET", HttpClient::endpoint()).status;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  EXPECT_EQ(status, 200u) << "a closed connection gives its place back";
}

TEST_F(ThroughProxy, APollHeldForTheLongestHoldIsAnsweredNotCutOffAndTheRelayStaysInService) {
  // The longest hold a relay on Redis takes: with the store's time limit, 24 seconds.
  start({"--poll-hold", "23", "--redis-timeout", "1"});
  Peer viewer(port(), "330001", "parent", "viewer01", "127.0.0.51");
  Peer station(port(), "330001", "baby", "station01", "127.0.0.52");
  ASSERT_EQ(station.join().status, 200u);
  ASSERT_EQ(viewer.join().status, 200u);
  ASSERT_FALSE(viewer.poll().empty());
  const auto since = viewer.since;
  const auto res = viewer.poll_raw();
  EXPECT_EQ(res.status, 200u) << res.body;
  EXPECT_EQ(res.parsed()["messages"], json::array());
  EXPECT_GE(res.parsed()["since"].get<std::uint64_t>(), since);
  // By now the proxy's health checks have run many times: the relay is still in service.
  HttpClient later(port(), "127.0.0.53");
  EXPECT_EQ(later.request("GET", HttpClient::endpoint()).status, 200u);
}

}  // namespace
