// The relay protocol as a client sees it: reachability, join/ready and the presence a joiner
// is given, addressing, cursors, held polls and hang-ups, against a real relay process.

#include "relay_harness.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

using namespace relaytest;

namespace {

class Protocol : public ::testing::Test {
 protected:
  // A short hold keeps a broken wake-up from stalling the run; the answer's content shows it.
  RelayProcess relay{{"--poll-hold", "4"}};
  std::uint16_t port() const { return relay.port(); }
};

// The ready a peer's join posts, key order included.
json ready_of(const Peer& peer, const std::string& role) {
  json ready;
  ready["type"] = "ready";
  ready["roomId"] = peer.room();
  ready["fromRole"] = role;
  ready["fromPeerId"] = peer.id();
  ready["payload"] = {{role == "baby" ? "babyPeerId" : "parentPeerId", peer.id()}};
  return ready;
}

std::vector<std::string> dumped(const std::vector<json>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.dump());
  return out;
}

std::set<std::string> ids_of(const std::vector<json>& messages) {
  std::set<std::string> ids;
  for (const auto& m : messages) ids.insert(m.value("payload", json::object()).value("id", ""));
  return ids;
}

TEST_F(Protocol, ReachabilityAndCorsPreflight) {
  HttpClient client(port());
  const auto get = client.request("GET", HttpClient::endpoint());
  EXPECT_EQ(get.status, 200u);
  EXPECT_EQ(get.parsed(), json({{"ok", true}, {"held_polls", 0}})) << "this machine also hears the held polls";
  EXPECT_EQ(get.headers.at("access-control-allow-origin"), "*");

  // Browsers send the preflight without credentials; it must not need the token.
  const auto pre = client.request("OPTIONS", "/signal.php",
                                  "", {{"Origin", "https://app.example"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(pre.status, 204u);
  EXPECT_EQ(pre.headers.at("access-control-allow-origin"), "*");
  EXPECT_NE(pre.headers.at("access-control-allow-methods").find("POST"), std::string::npos);
  EXPECT_NE(pre.headers.at("access-control-allow-headers").find("Content-Type"), std::string::npos);

  const auto other_path = client.request("GET", "/index.html?token=" + kToken);
  EXPECT_EQ(other_path.status, 404u);
}

TEST_F(Protocol, AHeadAnswerCarriesNoBodyThatCouldPassForTheNextAnswer) {
  const std::string head = "HEAD " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string get = "GET " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const auto r = raw_exchange(port(), head + get);
  const auto end_of_first = r.data.find("\r\n\r\n");
  ASSERT_NE(end_of_first, std::string::npos) << r.data;
  EXPECT_EQ(r.data.rfind("HTTP/1.1 405", 0), 0u) << r.data;
  EXPECT_EQ(r.data.substr(end_of_first + 4, 12), "HTTP/1.1 200") << r.data;
  EXPECT_EQ(r.data.substr(r.data.size() - 1), "}") << "the GET's own answer ends the stream";
  EXPECT_NE(r.data.find(R"({"ok":true)", end_of_first), std::string::npos) << r.data;
}

TEST_F(Protocol, JoinAnnouncesTheJoinerAndTellsItWhoIsHere) {
  struct Case {
    const char* first_role;
    const char* joiner_role;
  };
  const Case cases[] = {{"baby", "parent"}, {"parent", "baby"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.joiner_role);
    const std::string room = "20000" + std::to_string(n++);
    Peer first(port(), room, c.first_role, "first" + std::to_string(n));
    Peer joiner(port(), room, c.joiner_role, "joiner" + std::to_string(n));
    ASSERT_EQ(first.join().status, 200u);
    first.poll(false);
    ASSERT_EQ(joiner.join().status, 200u);

    EXPECT_EQ(dumped(first.poll(false)), std::vector{ready_of(joiner, c.joiner_role).dump()});
    // The joiner was not there when `first` joined: it is handed first's ready instead, never its own.
    EXPECT_EQ(dumped(joiner.poll(false)), std::vector{ready_of(first, c.first_role).dump()});

    // Joining again (a viewer restoring its connection) announces it anew, and tells it anew.
    ASSERT_EQ(joiner.join().status, 200u);
    EXPECT_EQ(dumped(first.poll(false)), std::vector{ready_of(joiner, c.joiner_role).dump()});
    EXPECT_EQ(dumped(joiner.poll(false)), std::vector{ready_of(first, c.first_role).dump()});
  }
}

TEST_F(Protocol, PresenceIsWhoIsHereNowNotTheRoomsHistory) {
  Peer station(port(), "210000", "baby", "station01");
  Peer v1(port(), "210000", "parent", "viewer0001");
  Peer v2(port(), "210000", "parent", "viewer0002");
  Peer v3(port(), "210000", "parent", "viewer0003");
  for (Peer* p : {&station, &v1, &v2}) ASSERT_EQ(p->join().status, 200u);
  ASSERT_EQ(station.send(station.message("cryAlert", "", {{"active", true}})).status, 200u);
  ASSERT_EQ(v1.hangup().status, 200u);

  // v3 hears of the station and v2, oldest member first, and of nothing that was said or done
  // before it came: no alert, no v1.
  ASSERT_EQ(v3.join().status, 200u);
  const std::uint64_t fresh = v3.since;
  const std::vector<std::string> presence = {ready_of(station, "baby").dump(), ready_of(v2, "parent").dump()};
  EXPECT_EQ(dumped(v3.poll(false)), presence);
  // An answer lost on the way is given again for the same cursor; echoing the new one is not.
  const std::uint64_t after = v3.since;
  v3.since = fresh;
  EXPECT_EQ(dumped(v3.poll(false)), presence);
  EXPECT_EQ(v3.since, after);
  EXPECT_TRUE(v3.poll(false).empty());

  // From then on v3 is an ordinary member.
  ASSERT_EQ(station.send(station.message("torch", "", {{"id", "after"}})).status, 200u);
  EXPECT_EQ(ids_of(v3.poll(false)), std::set<std::string>{"after"});
}

TEST_F(Protocol, ARejoiningViewerWakesWithTheStationsReady) {
  Peer station(port(), "220000", "baby", "station01");
  Peer viewer(port(), "220000", "parent", "viewer0001");
  ASSERT_EQ(station.join().status, 200u);
  ASSERT_EQ(viewer.join().status, 200u);
  viewer.poll(false);
  station.poll(false);

  // Restoring a broken connection, the viewer joins again while its poll loop keeps running.
  Peer same_viewer(port(), "220000", "parent", "viewer0001");
  auto held = std::async(std::launch::async, [&] { return viewer.poll(true); });
  ASSERT_TRUE(wait_for_held_polls({port()}, 1));
  ASSERT_EQ(same_viewer.join().status, 200u);
  EXPECT_EQ(dumped(held.get()), std::vector{ready_of(station, "baby").dump()});
  EXPECT_EQ(dumped(station.poll(false)), std::vector{ready_of(viewer, "parent").dump()});

  // A station joining again hears of the viewers it should offer to.
  ASSERT_EQ(station.join().status, 200u);
  EXPECT_EQ(dumped(station.poll(false)), std::vector{ready_of(viewer, "parent").dump()});
  EXPECT_EQ(dumped(viewer.poll(false)), std::vector{ready_of(station, "baby").dump()});
}

TEST_F(Protocol, AddressedMessagesReachTheAddresseeOnlyAndBroadcastsEveryoneButTheSender) {
  Peer station(port(), "300000", "baby", "station01");
  Peer v1(port(), "300000", "parent", "viewer0001");
  Peer v2(port(), "300000", "parent", "viewer0002");
  Peer elsewhere(port(), "300001", "parent", "viewer0003");
  Peer other_station(port(), "300001", "baby", "station02");
  for (Peer* p : {&station, &v1, &v2, &other_station, &elsewhere}) ASSERT_EQ(p->join().status, 200u);
  for (Peer* p : {&station, &v1, &v2, &other_station, &elsewhere}) p->poll(false);

  struct Case {
    Peer* sender;
    const char* to;  // empty: the whole room
    std::set<Peer*> receivers;
  };
  const Case cases[] = {
      {&station, "viewer0001", {&v1}},
      {&station, "", {&v1, &v2}},
      {&v1, "", {&station, &v2}},
      {&v2, "station01", {&station}},
      {&v1, "viewer0001", {}},  // to itself: never back to the sender
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "m" + std::to_string(n++);
    SCOPED_TRACE(c.sender->id() + " -> '" + c.to + "'");
    json msg = c.sender->message("torch", c.to, {{"active", true}, {"id", id}});
    msg["text"] = "carried";
    ASSERT_EQ(c.sender->send(msg, c.to).status, 200u);
    for (Peer* p : {&station, &v1, &v2, &elsewhere, &other_station}) {
      const auto got = p->poll(false);
      if (c.receivers.count(p)) {
        ASSERT_EQ(got.size(), 1u) << p->id();
        EXPECT_EQ(got[0].dump(), msg.dump()) << "stored and delivered unchanged, in the sender's key order";
      } else {
        EXPECT_TRUE(got.empty()) << p->id() << " got " << json(got).dump();
      }
    }
  }
}

TEST_F(Protocol, CursorGivesNoDuplicatesAndNoGaps) {
  Peer station(port(), "400000", "baby", "station01");
  Peer viewer(port(), "400000", "parent", "viewer0001");
  ASSERT_EQ(station.join().status, 200u);
  ASSERT_EQ(viewer.join().status, 200u);
  viewer.poll(false);

  std::vector<std::string> sent, received;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < round + 2; ++i) {
      const std::string id = std::to_string(round) + "." + std::to_string(i);
      sent.push_back(id);
      ASSERT_EQ(station.send(station.message("ice", viewer.id(), {{"id", id}}), viewer.id()).status, 200u);
    }
    const std::uint64_t before = viewer.since;
    for (const auto& m : viewer.poll(false)) received.push_back(m["payload"]["id"]);
    EXPECT_GT(viewer.since, before);
    EXPECT_TRUE(viewer.poll(false).empty()) << "echoing the cursor back repeats nothing";
  }
  EXPECT_EQ(received, sent);

  // The first poll of a fresh connection (cursor 0) does not replay the room's history: it only
  // says who is here.
  Peer late(port(), "400000", "parent", "viewer0002");
  ASSERT_EQ(late.join().status, 200u);
  const auto first = late.poll(false);
  ASSERT_EQ(first.size(), 2u);
  for (const auto& m : first) EXPECT_EQ(m["type"], "ready");

}

TEST_F(Protocol, HeldPollWakesWithTheMessageForItsPeer) {
  Peer station(port(), "500000", "baby", "station01");
  Peer viewer(port(), "500000", "parent", "viewer0001");
  Peer bystander(port(), "500000", "parent", "viewer0002");
  for (Peer* p : {&station, &viewer, &bystander}) ASSERT_EQ(p->join().status, 200u);
  for (Peer* p : {&station, &viewer, &bystander}) p->poll(false);

  auto held = std::async(std::launch::async, [&] { return viewer.poll(true); });
  ASSERT_TRUE(wait_for_held_polls({port()}, 1));
  // A message for someone else does not end the viewer's poll with nothing...
  ASSERT_EQ(station.send(station.message("torch", bystander.id(), {{"id", "not-yours"}}), bystander.id()).status, 200u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // ...the one for the viewer does, and the poll carries it.
  ASSERT_EQ(station.send(station.message("offer", viewer.id(), {{"id", "yours"}}), viewer.id()).status, 200u);
  const auto got = held.get();
  EXPECT_EQ(ids_of(got), std::set<std::string>{"yours"});

  // Nothing due: the poll is held and then answered with an empty list and a cursor.
  const auto empty = viewer.poll_raw(true);
  EXPECT_EQ(empty.status, 200u);
  const json body = empty.parsed();
  EXPECT_EQ(body["ok"], true);
  EXPECT_EQ(body["messages"], json::array());
  EXPECT_TRUE(body["since"].is_number_unsigned());
}

TEST_F(Protocol, HangupIsPassedOnOnceAndARepeatIsAccepted) {
  Peer station(port(), "600000", "baby", "station01");
  Peer viewer(port(), "600000", "parent", "viewer0001");
  Peer other(port(), "600000", "parent", "viewer0002");
  for (Peer* p : {&station, &viewer, &other}) ASSERT_EQ(p->join().status, 200u);
  for (Peer* p : {&station, &viewer, &other}) p->poll(false);

  ASSERT_EQ(viewer.hangup().status, 200u);
  ASSERT_EQ(viewer.hangup().status, 200u);  // the controller's hang-up, then its disconnect
  for (Peer* p : {&station, &other}) {
    const auto got = p->poll(false);
    ASSERT_EQ(got.size(), 1u) << p->id();
    json expected{{"type", "hangup"}, {"roomId", "600000"}, {"fromRole", "parent"}, {"fromPeerId", viewer.id()}};
    EXPECT_EQ(got[0].dump(), expected.dump());
  }
  // Gone from the room: broadcasts no longer collect for it.
  ASSERT_EQ(station.send(station.message("torch", "", {{"id", "x"}})).status, 200u);
  EXPECT_EQ(other.poll(false).size(), 1u);

  // A hang-up aimed at one peer reaches that peer only, and the sender stays in the room.
  ASSERT_EQ(station.hangup(other.id()).status, 200u);
  const auto aimed = other.poll(false);
  ASSERT_EQ(aimed.size(), 1u);
  EXPECT_EQ(aimed[0]["type"], "hangup");
  EXPECT_EQ(aimed[0]["toPeerId"], other.id());
  ASSERT_EQ(other.send(other.message("torch", station.id(), {{"id", "y"}}), station.id()).status, 200u);
  EXPECT_EQ(station.poll(false).size(), 1u);
}

TEST_F(Protocol, ANewerPollFromTheSamePeerReleasesTheOlderOne) {
  Peer station(port(), "700000", "baby", "station01");
  Peer viewer(port(), "700000", "parent", "viewer0001");
  ASSERT_EQ(station.join().status, 200u);
  ASSERT_EQ(viewer.join().status, 200u);
  viewer.poll(false);
  Peer same_viewer(port(), "700000", "parent", "viewer0001");
  same_viewer.since = viewer.since;

  auto old_poll = std::async(std::launch::async, [&] { return viewer.poll_raw(true); });
  ASSERT_TRUE(wait_for_held_polls({port()}, 1));
  auto new_poll = std::async(std::launch::async, [&] { return same_viewer.poll(true); });
  // Only the newest poll of a peer is held: the older one is answered empty when it comes.
  const auto released = old_poll.get();
  EXPECT_EQ(released.status, 200u);
  EXPECT_EQ(released.parsed()["messages"], json::array());
  ASSERT_TRUE(wait_for_held_polls({port()}, 1));
  ASSERT_EQ(station.send(station.message("offer", "viewer0001", {{"id", "z"}}), "viewer0001").status, 200u);
  EXPECT_EQ(ids_of(new_poll.get()), std::set<std::string>{"z"});
}

TEST(HeldPolls, PollsParkedTogetherAreHeldWithinTheirSpreadHold) {
  // Held 2 s less up to half of that, at random.
  RelayProcess relay{{"--poll-hold", "2", "--poll-hold-spread", "0.5"}};
  EXPECT_NE(relay.log().find(R"("poll_hold_spread":0.5)"), std::string::npos) << relay.log();
  Peer station(relay.port(), "570000", "baby", "station01");
  ASSERT_EQ(station.join().status, 200u);
  std::vector<std::unique_ptr<Peer>> viewers;
  for (int i = 0; i < 8; ++i) {
    viewers.push_back(std::make_unique<Peer>(relay.port(), "570000", "parent", "viewer0" + std::to_string(i)));
    ASSERT_EQ(viewers.back()->join().status, 200u);
  }
  for (auto& v : viewers) v->poll(false);  // everyone's ready read
  std::vector<std::future<std::pair<HttpResponse, double>>> held;
  for (auto& v : viewers)
    held.push_back(std::async(std::launch::async, [&v] {
      const auto start = std::chrono::steady_clock::now();
      auto res = v->poll_raw(true);
      return std::make_pair(res, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }));
  for (auto& f : held) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    const auto [res, seconds] = f.get();
    // Nothing is due, so only the hold can have ended it, and never before its shortest length.
    EXPECT_GE(seconds, 1.0);
    EXPECT_EQ(res.status, 200u);
    EXPECT_EQ(res.parsed()["messages"], json::array());
  }
}

TEST(HeldPolls, OnlyThisMachineHearsHowManyAreHeld) {
  RelayProcess relay{{"--trusted-proxy", "127.0.0.1"}};
  Peer station(relay.port(), "575757", "baby", "station01");
  Peer viewer(relay.port(), "575757", "parent", "viewer0001");
  for (Peer* p : {&station, &viewer}) ASSERT_EQ(p->join().status, 200u);
  viewer.poll(false);
  auto held = std::async(std::launch::async, [&] { return viewer.poll(true); });
  ASSERT_TRUE(wait_for_held_polls({relay.port()}, 1));
  // Through our proxy for a client elsewhere, the answer is the plain one.
  HttpClient proxy(relay.port());
  EXPECT_EQ(proxy.request("GET", HttpClient::endpoint(), "", {{"X-Forwarded-For", "203.0.113.7"}}).parsed(),
            json({{"ok", true}}));
  EXPECT_EQ(proxy.request("GET", HttpClient::endpoint(), "", {{"X-Forwarded-For", "127.0.0.9"}}).parsed(),
            json({{"ok", true}, {"held_polls", 1}}));
  ASSERT_EQ(station.send(station.message("offer", viewer.id()), viewer.id()).status, 200u);
  EXPECT_EQ(held.get().size(), 1u);
}

TEST(HeldPolls, AClientThatHangsUpIsLetGoAtOnce) {
  // One connection per address: a held poll's connection must be freed before another fits.
  RelayProcess relay{{"--poll-hold", "20", "--max-connections-per-address", "1"}};
  const std::string source = "127.0.0.44";
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.open(boost::asio::ip::tcp::v4());
    socket.bind({boost::asio::ip::make_address(source), 0});
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), relay.port()});
    const std::string poll = json{{"action", "poll"}, {"roomId", "565656"}, {"fromRole", "baby"},
                                  {"fromPeerId", "station01"}, {"since", 0}, {"wait", 1}}.dump();
    boost::asio::write(socket, boost::asio::buffer("POST " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: x\r\n"
                                                   "Content-Type: application/json\r\nContent-Length: " +
                                                   std::to_string(poll.size()) + "\r\n\r\n" + poll));
    ASSERT_TRUE(wait_for_held_polls({relay.port()}, 1));  // parked for 20 s
  }  // the client goes away without waiting for the answer

  // Well inside the hold, the address has its connection back.
  unsigned status = 0;
  for (int i = 0; i < 40 && status != 200; ++i) {
    try {
      HttpClient client(relay.port(), source);
      status = client.request("GET", HttpClient::endpoint(), "", {{"Connection", "close"}}).status;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  EXPECT_EQ(status, 200u);
}

}  // namespace
