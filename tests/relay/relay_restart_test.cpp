// What survives a relay restart (armed state, cursor continuity) and how silent peers are
// forgotten and taken back.

#include "relay_harness.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace relaytest;

namespace {

// Returns the whole parsed answer instead of just the flag, so comparing it with an expected
// object also checks ok and fails on an extra field.
json armed_of(HttpClient& client, const std::string& room) {
  return client.post({{"action", "get_armed"}, {"roomId", room}}).parsed();
}

TEST(Restart, ArmedStateAndCursorsContinueAcrossARestart) {
  RelayProcess relay;
  std::uint64_t cursor_before = 0;
  {
    HttpClient client(relay.port());
    ASSERT_EQ(client.post({{"action", "set_armed"}, {"roomId", "111111"}, {"armed", true}, {"platform", "android"}})
                  .status,
              200u);
    ASSERT_EQ(client.post({{"action", "set_armed"}, {"roomId", "222222"}, {"armed", true}}).status, 200u);
    // Armed and then disarmed, so the restart has to bring back the last value written;
    // remembering merely that the room was once armed would answer true below.
    ASSERT_EQ(client.post({{"action", "set_armed"}, {"roomId", "222222"}, {"armed", false}}).status, 200u);

    Peer station(relay.port(), "111111", "baby", "station01");
    Peer viewer(relay.port(), "111111", "parent", "viewer0001");
    ASSERT_EQ(station.join().status, 200u);
    ASSERT_EQ(viewer.join().status, 200u);
    // Takes whatever the joins left for the viewer and moves its cursor past it, so the next poll
    // counts just the three ice messages.
    viewer.poll(false);
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(station.send(station.message("ice", viewer.id(), {{"id", "old" + std::to_string(i)}}), viewer.id()).status,
                200u);
    ASSERT_EQ(viewer.poll(false).size(), 3u);
    // Copied out because both peers end with this block, before the restart; this number is all
    // that carries over to the new viewer object.
    cursor_before = viewer.since;
  }

  relay.restart();

  HttpClient client(relay.port());
  EXPECT_EQ(armed_of(client, "111111"), json({{"ok", true}, {"armed", true}}));
  EXPECT_EQ(armed_of(client, "222222"), json({{"ok", true}, {"armed", false}}));
  // This room was not named before the restart: an unknown room answers ok and disarmed instead of
  // an error.
  EXPECT_EQ(armed_of(client, "333333"), json({{"ok", true}, {"armed", false}}));

  // Both peers come back through their next requests, with the cursors they already hold.
  Peer station(relay.port(), "111111", "baby", "station01");
  Peer viewer(relay.port(), "111111", "parent", "viewer0001");
  // A new Peer does not know the old position. Without this line the checks below would say
  // nothing about cursors continuing across the restart.
  viewer.since = cursor_before;
  EXPECT_TRUE(viewer.poll(false).empty()) << "nothing from before the restart is replayed";
  ASSERT_EQ(station.send(station.message("ice", viewer.id(), {{"id", "new"}}), viewer.id()).status, 200u);
  const auto got = viewer.poll(false);
  ASSERT_EQ(got.size(), 1u) << "the new message is above the old cursor: no waiting for a counter";
  EXPECT_EQ(got[0]["payload"]["id"], "new");
  // The cursor has to move strictly forward. Together with the empty poll that follows, this shows
  // the new message is delivered once and then counted as seen.
  EXPECT_GT(viewer.since, cursor_before);
  EXPECT_TRUE(viewer.poll(false).empty());
  EXPECT_TRUE(station.poll(false).empty()) << "coming back after a restart is quiet: no ready";
}

// Neither peer joins again here. The viewer's first contact with the restarted relay comes after
// both sends, so the messages have to be kept for a peer the new process has not yet heard from,
// and handed over in posting order.
TEST(Restart, WhatIsAcceptedRightAfterARestartReachesPeersThatPollLater) {
  RelayProcess relay;
  std::uint64_t viewer_cursor = 0;
  {
    Peer station(relay.port(), "131313", "baby", "station01");
    Peer viewer(relay.port(), "131313", "parent", "viewer0001");
    ASSERT_EQ(station.join().status, 200u);
    ASSERT_EQ(viewer.join().status, 200u);
    viewer.poll(false);
    viewer_cursor = viewer.since;
  }
  relay.restart();

  // The station is back first and speaks before the viewer has polled the new relay.
  Peer station(relay.port(), "131313", "baby", "station01");
  EXPECT_TRUE(station.poll(false).empty());
  ASSERT_EQ(station.send(station.message("offer", "viewer0001", {{"id", "addressed"}}), "viewer0001").status, 200u);
  // An empty target means everyone else in the room. The station's own empty poll at the end shows
  // that this message does not come back to its sender.
  ASSERT_EQ(station.send(station.message("torch", "", {{"id", "to-all"}})).status, 200u);
  Peer viewer(relay.port(), "131313", "parent", "viewer0001");
  viewer.since = viewer_cursor;
  const auto got = viewer.poll(false);
  ASSERT_EQ(got.size(), 2u) << json(got).dump();
  EXPECT_EQ(got[0]["payload"]["id"], "addressed");
  EXPECT_EQ(got[1]["payload"]["id"], "to-all");
  EXPECT_TRUE(viewer.poll(false).empty());
  EXPECT_TRUE(station.poll(false).empty());
}

// After the wipe the viewer holds a cursor above anything the new relay has given out. Delivering
// just what is greater than that cursor would leave it waiting for the counter to catch up, and
// jumping to the newest position would lose what is already queued. The test rules out both.
TEST(Restart, ACursorFromAWipedRelayNeitherWaitsNorSkips) {
  RelayProcess relay;
  Peer station(relay.port(), "555555", "baby", "station01");
  Peer viewer(relay.port(), "555555", "parent", "viewer0001");
  ASSERT_EQ(station.join().status, 200u);
  ASSERT_EQ(viewer.join().status, 200u);
  viewer.poll(false);
  // Five messages on top of the joins push the old cursor above what two joins and one offer reach
  // after the wipe, which the less-than check at the end depends on.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(station.send(station.message("ice", viewer.id()), viewer.id()).status, 200u);
  ASSERT_EQ(viewer.poll(false).size(), 5u);
  const std::uint64_t old_cursor = viewer.since;

  // The data folder is lost, so the new relay's cursors start low again.
  relay.stop();
  // Removed between stop and restart, so no running relay has the folder in use while it
  // disappears.
  std::filesystem::remove_all(relay.data_dir() + "/data");
  relay.restart();
  Peer station2(relay.port(), "555555", "baby", "station01");
  Peer viewer2(relay.port(), "555555", "parent", "viewer0001");
  ASSERT_EQ(station2.join().status, 200u);
  ASSERT_EQ(viewer2.join().status, 200u);
  station2.poll(false);
  ASSERT_EQ(station2.send(station2.message("offer", viewer2.id(), {{"id", "after-wipe"}}), viewer2.id()).status, 200u);
  viewer2.since = old_cursor;  // still the one from before
  const auto got = viewer2.poll(false);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["type"], "ready") << "who was here when it joined";
  EXPECT_EQ(got[1]["payload"]["id"], "after-wipe");
  EXPECT_LT(viewer2.since, old_cursor) << "the client takes the new relay's cursor from here on";
  EXPECT_TRUE(viewer2.poll(false).empty());
}

// Covers two ways back in the same session: first a poll, which must produce no ready, then an
// explicit join, which must produce one for each side even though the station itself did not join
// again.
TEST(Restart, AViewerRejoiningAfterARestartHearsOfTheStationAgain) {
  RelayProcess relay;
  Peer station(relay.port(), "666666", "baby", "station01");
  Peer viewer(relay.port(), "666666", "parent", "viewer0001");
  ASSERT_EQ(station.join().status, 200u);
  ASSERT_EQ(viewer.join().status, 200u);
  station.poll(false);
  viewer.poll(false);

  relay.restart();
  Peer station2(relay.port(), "666666", "baby", "station01");
  Peer viewer2(relay.port(), "666666", "parent", "viewer0001");
  station2.since = station.since;
  viewer2.since = viewer.since;
  // Both are taken back quietly by their polls: a working session is left alone.
  EXPECT_TRUE(station2.poll(false).empty());
  EXPECT_TRUE(viewer2.poll(false).empty());
  // The viewer's media broke after all, so it joins again: the station taken back by its poll
  // counts as present, with the role its requests give.
  ASSERT_EQ(viewer2.join().status, 200u);
  const auto got = viewer2.poll(false);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["fromPeerId"], "station01");
  EXPECT_EQ(got[0]["fromRole"], "baby");
  EXPECT_EQ(got[0]["payload"], json({{"babyPeerId", "station01"}}));
  const auto heard = station2.poll(false);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0]["type"], "ready");
  EXPECT_EQ(heard[0]["fromPeerId"], "viewer0001");
}

// One request on a raw keep-alive connection; returns the answer's header and body.
std::string ask(boost::asio::ip::tcp::socket& socket, const std::string& request) {
  boost::asio::write(socket, boost::asio::buffer(request));
  std::string answer;
  boost::system::error_code ec;
  // Reading ends at the first closing brace, which suits a flat JSON body such as {"ok":true}; a
  // nested body would be cut short. Bytes read beyond it are lost with the local string. The error
  // code keeps a closed connection from throwing, so the caller gets whatever had arrived.
  boost::asio::read_until(socket, boost::asio::dynamic_buffer(answer), "}", ec);
  return answer;
}

TEST(Shutdown, AnswersDuringTheGraceCloseTheirConnections) {
  RelayProcess relay{{"--poll-hold", "10"}};
  Peer station(relay.port(), "121212", "baby", "station01");
  ASSERT_EQ(station.join().status, 200u);
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket poller(io), idle(io);
  const boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"), relay.port());
  poller.connect(at);
  idle.connect(at);
  const std::string get = "GET " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_NE(ask(idle, get).find("200 OK"), std::string::npos);

  const std::string poll = json{{"action", "poll"}, {"roomId", "121212"}, {"fromRole", "baby"},
                                {"fromPeerId", "station01"}, {"since", 0}, {"wait", 0}}.dump();
  const std::string request = "POST " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                              "Content-Length: " + std::to_string(poll.size()) + "\r\n\r\n";
  ASSERT_NE(ask(poller, request + poll).find("200 OK"), std::string::npos) << "a poll with nothing due";
  std::string held = poll;
  held.replace(held.find("\"wait\":0"), 8, "\"wait\":1");
  boost::asio::write(poller, boost::asio::buffer(request + held));
  ASSERT_TRUE(wait_for_held_polls({relay.port()}, 1));  // the hold is 10 s

  relay.signal(SIGTERM);
  std::string answer;
  boost::system::error_code ec;
  boost::asio::read_until(poller, boost::asio::dynamic_buffer(answer), "}", ec);
  EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Connection: close"), std::string::npos) << "the held poll: " << answer;
  // The relay is stopping now: a kept-alive client asking again is told to go too.
  const std::string again = ask(idle, get);
  EXPECT_NE(again.find("Connection: close"), std::string::npos) << "a request in the grace: " << again;
}

// The three members differ in how they stand when the joiner arrives: one hung up, one fell silent
// past the timeout, and one kept polling. Just the last may be announced.
TEST(Liveness, AJoinerHearsOnlyOfMembersStillHere) {
  // The 0.4 s hold is well below the 1 s timeout, so the polling peer makes several requests
  // within each timeout period, while the silent one passes its limit during the 1.5 s wait.
  RelayProcess relay{{"--peer-timeout", "1", "--poll-hold", "0.4"}};
  Peer gone(relay.port(), "454545", "baby", "station01");
  Peer silent(relay.port(), "454545", "parent", "viewer0001");
  Peer polling(relay.port(), "454545", "parent", "viewer0002");
  for (Peer* p : {&gone, &silent, &polling}) ASSERT_EQ(p->join().status, 200u);
  ASSERT_EQ(gone.hangup().status, 200u);
  // `silent` says nothing for longer than the timeout while `polling` keeps polling.
  const auto quiet_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < quiet_until) polling.poll(true);

  Peer joiner(relay.port(), "454545", "parent", "viewer0003");
  ASSERT_EQ(joiner.join().status, 200u);
  const auto got = joiner.poll(false);
  ASSERT_EQ(got.size(), 1u) << json(got).dump();
  EXPECT_EQ(got[0]["fromPeerId"], polling.id());
}

TEST(Liveness, ASilentPeerIsForgottenQuietlyAndTakenBackByItsNextPoll) {
  RelayProcess relay{{"--peer-timeout", "1", "--poll-hold", "0.4"}};
  Peer station(relay.port(), "444444", "baby", "station01");
  Peer viewer(relay.port(), "444444", "parent", "viewer0001");
  ASSERT_EQ(station.join().status, 200u);
  ASSERT_EQ(viewer.join().status, 200u);
  viewer.poll(false);

  // The station keeps polling while the viewer is silent for well past the timeout.
  std::vector<json> heard;
  // The first poll returns at once with the ready from the viewer's join. The other six are held
  // for 0.4 s each, giving about 2.4 s of silence from the viewer, over twice the 1 s timeout.
  for (int i = 0; i < 7; ++i)
    for (auto& m : station.poll(true)) heard.push_back(m);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0]["type"], "ready") << "forgetting the viewer sent nothing to the station";

  // Posted while the viewer was forgotten: not kept for it.
  ASSERT_EQ(station.send(station.message("torch", "", {{"id", "while-away"}})).status, 200u);
  // The viewer does not join again: this one request both shows that the torch message was not
  // kept and brings the viewer back into the room.
  EXPECT_TRUE(viewer.poll(false).empty());
  // Taken back by that poll, from its role and peer id: it receives what is posted from now on.
  ASSERT_EQ(station.send(station.message("offer", viewer.id(), {{"id", "back"}}), viewer.id()).status, 200u);
  const auto got = viewer.poll(false);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["payload"]["id"], "back");
  EXPECT_TRUE(station.poll(false).empty()) << "re-admission is quiet too";
}

}  // namespace
