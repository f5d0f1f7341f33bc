// PIN-guess limiting per source address, against a real relay. Each test speaks from its own
// loopback address (127.0.0.x), as separate hosts would.

#include "relay_harness.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace relaytest;

namespace {

class Guessing : public ::testing::Test {
 protected:
  RelayProcess relay{{"--guess-limit", "3", "--guess-backoff", "1", "--guess-backoff-max", "4"}};

  HttpResponse viewer_join(const std::string& room, const std::string& source, const std::string& id = "viewer0001") {
    return Peer(relay.port(), room, "parent", id, source).join();
  }
};

TEST_F(Guessing, SweepingRoomsIsRefusedWithAGrowingBackOff) {
  const std::string attacker = "127.0.0.2";
  for (const char* room : {"100001", "100002", "100003"}) EXPECT_EQ(viewer_join(room, attacker).status, 200u) << room;
  auto refused = viewer_join("100004", attacker);
  EXPECT_EQ(refused.status, 429u);
  EXPECT_EQ(refused.parsed()["error"], "too_many_guesses");
  EXPECT_EQ(refused.headers.at("retry-after"), "1");

  // Each further refusal after a back-off runs out doubles it, up to the maximum.
  for (const char* expected : {"2", "4", "4"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(refused.headers.at("retry-after")) * 1000 + 100));
    refused = viewer_join("100005", attacker);
    EXPECT_EQ(refused.status, 429u);
    EXPECT_EQ(refused.headers.at("retry-after"), expected);
  }
}

TEST_F(Guessing, ARefusedAddressLearnsNothingButKeepsItsOwnCameras) {
  const std::string home = "127.0.0.3";
  // The station of each room connects from elsewhere.
  Peer station_a(relay.port(), "200001", "baby", "stationaa", "127.0.0.10");
  Peer station_b(relay.port(), "200002", "baby", "stationbb", "127.0.0.11");
  ASSERT_EQ(station_a.join().status, 200u);
  ASSERT_EQ(station_b.join().status, 200u);

  // A viewer at home pairs with camera A; joining a room with a station is no guess.
  Peer viewer(relay.port(), "200001", "parent", "viewer0001", home);
  ASSERT_EQ(viewer.join().status, 200u);
  ASSERT_EQ(viewer_join("200001", home, "viewer0002").status, 200u);

  // Someone else behind the same address sweeps empty rooms and gets refused...
  for (const char* room : {"300001", "300002", "300003"}) ASSERT_EQ(viewer_join(room, home).status, 200u);
  ASSERT_EQ(viewer_join("300004", home).status, 429u);
  // ...also for a room that has a station: a different answer would give the PIN away.
  EXPECT_EQ(viewer_join("200002", home).status, 429u);
  // The viewer rejoining its own camera, and its polls, carry on.
  EXPECT_EQ(viewer.join().status, 200u);
  EXPECT_EQ(viewer.poll_raw(false).status, 200u);
}

TEST_F(Guessing, WhatCountsAsAGuess) {
  struct Case {
    const char* name;
    std::function<HttpResponse(HttpClient&, Peer&)> attempt;
    bool counts;
  };
  const Case cases[] = {
      {"a station opening its room", [](HttpClient&, Peer& p) { return p.join(); }, false},
      {"a viewer joining an empty room", [](HttpClient&, Peer& p) { return p.join(); }, true},
      {"a viewer polling an empty room it never joined", [](HttpClient&, Peer& p) { return p.poll_raw(false); }, true},
      {"asking whether an empty room is armed",
       [](HttpClient& c, Peer& p) { return c.post({{"action", "get_armed"}, {"roomId", p.room()}}); }, true},
      {"arming an empty room",
       [](HttpClient& c, Peer& p) { return c.post({{"action", "set_armed"}, {"roomId", p.room()}, {"armed", false}}); },
       true},
  };
  int host = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = "127.0.0." + std::to_string(host++);
    HttpClient client(relay.port(), source);
    const std::string role = std::string(c.name).find("station") != std::string::npos ? "baby" : "parent";
    unsigned last = 0;
    for (int i = 0; i < 5; ++i) {
      Peer peer(relay.port(), "4" + std::to_string(host) + "00" + std::to_string(i), role, "peer000001", source);
      last = c.attempt(client, peer).status;
    }
    EXPECT_EQ(last, c.counts ? 429u : 200u);
  }

  // A "station" turning up where viewers wait (or another station is) would be offered to them.
  for (int i = 0; i < 5; ++i) {
    const std::string room = "48000" + std::to_string(i);
    const std::string waiting_role = i % 2 ? "parent" : "baby";
    ASSERT_EQ(Peer(relay.port(), room, waiting_role, "waiting01", "127.0.0." + std::to_string(60 + i)).join().status,
              200u);
  }
  unsigned last = 0;
  for (int i = 0; i < 5; ++i)
    last = Peer(relay.port(), "48000" + std::to_string(i), "baby", "impostor1", "127.0.0.70").join().status;
  EXPECT_EQ(last, 429u);
}

TEST(JoinRate, EveryWayIntoARoomSpendsTheSameBudget) {
  RelayProcess relay{{"--join-limit", "4"}};
  struct Case {
    const char* name;
    std::function<HttpResponse(Peer&)> enter;
  };
  const Case cases[] = {
      {"joins", [](Peer& p) { return p.join(); }},
      {"polls without waiting", [](Peer& p) { return p.poll_raw(false); }},
      {"sends", [](Peer& p) { return p.send(p.message("torch")); }},
      {"a mix", [](Peer& p) { return p.room().back() % 2 ? p.poll_raw(false) : p.join(); }},
  };
  int host = 80;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = "127.0.0." + std::to_string(host++);
    std::vector<unsigned> got;
    for (int i = 0; i < 5; ++i) {
      Peer station(relay.port(), std::to_string(510000 + host * 10 + i), "baby", "station01", source);
      got.push_back(c.enter(station).status);
    }
    EXPECT_EQ(got, (std::vector<unsigned>{200, 200, 200, 200, 429}));
  }
  // Polls and sends of a member are not admissions and cost nothing.
  Peer member(relay.port(), "519999", "baby", "station01", "127.0.0.90");
  ASSERT_EQ(member.join().status, 200u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(member.poll_raw(false).status, 200u);
    EXPECT_EQ(member.send(member.message("torch")).status, 200u);
  }
}

TEST(JoinRate, JoinsPerAddressAreBudgeted) {
  RelayProcess relay{{"--join-limit", "4"}};
  const std::string source = "127.0.0.40";
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(Peer(relay.port(), "50000" + std::to_string(i), "baby", "station01", source).join().status, 200u);
  const auto refused = Peer(relay.port(), "500009", "baby", "station01", source).join();
  EXPECT_EQ(refused.status, 429u);
  EXPECT_EQ(refused.parsed()["error"], "too_many_joins");
  EXPECT_EQ(refused.headers.at("retry-after"), "15");
  EXPECT_EQ(Peer(relay.port(), "500009", "baby", "station01", "127.0.0.41").join().status, 200u);
}

TEST(TrustedProxy, ClientsBehindOurProxiesAreCountedByForwardedAddress) {
  // A single proxy and a network of them, as a deployment lists its load balancers.
  RelayProcess relay{{"--guess-limit", "2", "--trusted-proxy", "127.0.0.50", "--trusted-proxy", "127.0.0.64/30"}};
  int room = 600000;
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> forwarded;  // X-Forwarded-For fields, in order
    const char* counted_as;              // the address the limit must count
  };
  const Case cases[] = {
      {"through the single proxy", "127.0.0.50", {"203.0.113.9, 198.51.100.1"}, "198.51.100.1"},
      {"through a proxy of the network", "127.0.0.66", {"198.51.100.2"}, "198.51.100.2"},
      {"through two of our proxies", "127.0.0.65", {"198.51.100.3, 127.0.0.50"}, "198.51.100.3"},
      {"a client's own field above the proxy's", "127.0.0.50", {"192.0.2.77", "198.51.100.4"}, "198.51.100.4"},
      {"a proxy without the header", "127.0.0.67", {}, "127.0.0.67"},
      {"outside the network", "127.0.0.68", {"198.51.100.5"}, "127.0.0.68"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ask = [&](const std::string& source, const std::vector<std::string>& forwarded) {
      std::string request = "POST " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: relay\r\nConnection: close\r\n";
      for (const auto& f : forwarded) request += "X-Forwarded-For: " + f + "\r\n";
      const std::string body = json{{"action", "get_armed"}, {"roomId", std::to_string(++room)}}.dump();
      request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      return raw_exchange(relay.port(), request, 15000, source).data.substr(0, 12);
    };
    // Two guesses as this case, then one directly from the address it should be counted as
    // (through our proxy, for an outside address): refused only if the two were counted there.
    EXPECT_EQ(ask(c.source, c.forwarded), "HTTP/1.1 200");
    EXPECT_EQ(ask(c.source, c.forwarded), "HTTP/1.1 200");
    const std::string counted = c.counted_as;
    const bool outside = counted.rfind("127.", 0) != 0;
    EXPECT_EQ(outside ? ask("127.0.0.50", {counted}) : ask(counted, {}), "HTTP/1.1 429");
  }

  // Anyone else's X-Forwarded-For is ignored: it cannot shake off its own refusal.
  HttpClient stranger(relay.port(), "127.0.0.51");
  const auto guess = [&](const std::map<std::string, std::string>& headers) {
    return stranger.post({{"action", "get_armed"}, {"roomId", std::to_string(++room)}}, kToken, headers).status;
  };
  EXPECT_EQ(guess({}), 200u);
  EXPECT_EQ(guess({}), 200u);
  EXPECT_EQ(guess({}), 429u);
  EXPECT_EQ(guess({{"X-Forwarded-For", "192.0.2.78"}}), 429u);
}

TEST(TrustedProxy, OurProxiesAreNotHeldToTheConnectionLimitOfOneAddress) {
  RelayProcess relay{{"--max-connections-per-address", "2", "--trusted-proxy", "127.0.0.64/30,127.0.0.50"}};
  for (const char* proxy : {"127.0.0.50", "127.0.0.65"}) {
    SCOPED_TRACE(proxy);
    std::vector<std::unique_ptr<HttpClient>> held;
    for (int i = 0; i < 5; ++i) {
      held.push_back(std::make_unique<HttpClient>(relay.port(), proxy));
      EXPECT_EQ(held.back()->request("GET", HttpClient::endpoint()).status, 200u) << i;
    }
  }
  HttpClient first(relay.port(), "127.0.0.68"), second(relay.port(), "127.0.0.68"), third(relay.port(), "127.0.0.68");
  ASSERT_EQ(first.request("GET", HttpClient::endpoint()).status, 200u);
  ASSERT_EQ(second.request("GET", HttpClient::endpoint()).status, 200u);
  EXPECT_ANY_THROW(third.request("GET", HttpClient::endpoint())) << "an address next to the proxies is limited";
}

TEST(LoopbackExemption, ALocalRelaySparesItsOwnUserAndNoOneElse) {
  RelayProcess relay{
      {"--guess-limit", "2", "--join-limit", "2", "--trusted-proxy", "127.0.0.50", "--guess-exempt-loopback"}};
  RelayProcess plain{{"--guess-limit", "2", "--join-limit", "2"}};
  struct Case {
    const char* name;
    RelayProcess* relay;
    const char* source;
    const char* forwarded;  // X-Forwarded-For, when not empty
    bool spared;
  };
  const Case cases[] = {
      {"a client on this machine", &relay, "127.0.0.2", "", true},
      {"another loopback address", &relay, "127.0.0.3", "", true},
      {"a local client behind our proxy", &relay, "127.0.0.50", "127.0.0.1", true},
      {"a remote client behind our proxy", &relay, "127.0.0.50", "198.51.100.1", false},
      {"our proxy without a client address", &relay, "127.0.0.50", "", false},
      {"a client on this machine, without the option", &plain, "127.0.0.2", "", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient client(c.relay->port(), c.source);
    std::map<std::string, std::string> headers;
    if (*c.forwarded) headers["X-Forwarded-For"] = c.forwarded;
    // Three times the budgets: viewers joining empty rooms (guesses and joins), and asking
    // whether empty rooms are armed (guesses only).
    std::vector<unsigned> joins, asks;
    for (int i = 0; i < 6; ++i, ++n) {
      const std::string room = std::to_string(700000 + n);
      joins.push_back(client.post({{"action", "join"}, {"roomId", room}, {"fromRole", "parent"},
                                   {"fromPeerId", "viewer0001"}},
                                  kToken, headers)
                          .status);
      asks.push_back(client.post({{"action", "get_armed"}, {"roomId", std::to_string(800000 + n)}}, kToken, headers)
                         .status);
    }
    if (c.spared) {
      EXPECT_EQ(joins, std::vector<unsigned>(6, 200u));
      EXPECT_EQ(asks, std::vector<unsigned>(6, 200u));
    } else {
      EXPECT_EQ(joins.back(), 429u);
      EXPECT_EQ(asks.back(), 429u);
    }
  }
}

}  // namespace

namespace {

// Asks again until the answer is `status`; false when it never comes within 20 s.
bool eventually_status(const std::function<HttpResponse()>& attempt, unsigned status) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    if (attempt().status == status) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

TEST(RoomsPerAddress, EveryWayOfMakingARoomCountsAgainstTheCap) {
  // Guesses are not what is tested here: the guess limit and the join budget are off.
  RelayProcess relay{{"--max-rooms-per-address", "3", "--guess-limit", "0", "--join-limit", "0"}};
  struct Case {
    const char* name;
    const char* role;
    std::function<HttpResponse(Peer&)> make;
  };
  const Case cases[] = {
      {"a station joining", "baby", [](Peer& p) { return p.join(); }},
      {"a viewer joining", "parent", [](Peer& p) { return p.join(); }},
      {"a station sending", "baby", [](Peer& p) { return p.send(p.message("status")); }},
      {"a viewer polling", "parent", [](Peer& p) { return p.poll_raw(false); }},
  };
  int host = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = "127.0.0." + std::to_string(++host);
    const std::string rooms = "5" + std::to_string(host) + "0";
    for (int i = 0; i < 3; ++i) {
      Peer peer(relay.port(), rooms + std::to_string(i), c.role, "peer00001", source);
      ASSERT_EQ(c.make(peer).status, 200u) << i;
    }
    Peer over(relay.port(), rooms + "9", c.role, "peer00001", source);
    const HttpResponse refused = c.make(over);
    EXPECT_EQ(refused.status, 429u);
    EXPECT_EQ(refused.parsed()["error"], "too_many_rooms");
    EXPECT_FALSE(refused.headers.at("retry-after").empty());

    // Rooms made elsewhere stay open to the address, and the room it was refused to others.
    const std::string elsewhere = "127.0.0." + std::to_string(host + 50);
    ASSERT_EQ(Peer(relay.port(), rooms + "8", "baby", "station01", elsewhere).join().status, 200u);
    EXPECT_EQ(Peer(relay.port(), rooms + "8", "parent", "viewer0009", source).join().status, 200u);
    EXPECT_EQ(Peer(relay.port(), rooms + "9", "baby", "station02", elsewhere).join().status, 200u);
  }
}

TEST(RoomsPerAddress, ARoomThatGoesMakesPlaceForANewOne) {
  // A short peer timeout, so rooms of members gone quiet go soon.
  RelayProcess relay{{"--max-rooms-per-address", "2", "--peer-timeout", "2", "--poll-hold", "1"}};
  const std::string home = "127.0.0.120";
  Peer first(relay.port(), "610001", "baby", "station01", home);
  Peer second(relay.port(), "610002", "baby", "station02", home);
  ASSERT_EQ(first.join().status, 200u);
  ASSERT_EQ(second.join().status, 200u);
  Peer third(relay.port(), "610003", "baby", "station03", home);
  ASSERT_EQ(third.join().status, 429u);

  ASSERT_EQ(first.hangup().status, 200u);
  EXPECT_TRUE(eventually_status([&] { return third.join(); }, 200u)) << "the hung-up room went";
}

TEST(RoomsPerAddress, TheDefaultLeavesAHouseholdEightRoomsAndZeroLiftsTheCap) {
  struct Case {
    std::vector<std::string> args;
    int allowed;  // rooms admitted before the first refusal; -1: none refused
  };
  const Case cases[] = {{{}, 8}, {{"--max-rooms-per-address", "0"}, -1}};
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--join-limit", "0"});
    RelayProcess relay{args};
    SCOPED_TRACE(c.allowed);
    for (int i = 0; i < 12; ++i) {
      const unsigned expected = c.allowed < 0 || i < c.allowed ? 200u : 429u;
      EXPECT_EQ(Peer(relay.port(), std::to_string(620000 + i), "baby", "station01", "127.0.0.121").join().status,
                expected)
          << i;
    }
  }
}
