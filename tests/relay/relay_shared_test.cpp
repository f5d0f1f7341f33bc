// Relay processes sharing rooms through one Redis: peers on different processes talk, peers move
// from a dead process to a live one without losing or repeating a message, and a relay whose
// Redis goes away answers 503 and recovers by itself.

#include "relay_harness.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

using namespace relaytest;

namespace {

// A message without a "type" gives an empty string instead of an exception, so it still takes its
// place in the list and shows up as a mismatch when a test compares order and count.
std::vector<std::string> types_of(const std::vector<json>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.value("type", ""));
  return out;
}

// The id sits one level down, in the payload the tests pass to message(). A message without a
// payload, or without an id in it, counts as an empty string and so can't slip through a
// comparison unseen.
std::vector<std::string> ids_of(const std::vector<json>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.value("payload", json::object()).value("id", ""));
  return out;
}

// A held poll's answer, which must come from a wake-up: the hold is longer than this wait.
constexpr auto kWokenWithin = std::chrono::seconds(12);
// Seconds, as the text of the --poll-hold argument. It has to stay well above kWokenWithin: even
// with 15 percent of the hold cut off, a 20 s poll lasts 17 s, so an answer within 12 s can't be a
// poll that simply ran out.
constexpr const char* kLongHold = "20";

// After a failed wait get() still blocks until the poll ends by itself, so the failure is recorded
// first and the test then goes on with whatever arrived. The future is spent afterwards and can't
// be read twice.
std::vector<json> woken_answer(std::future<std::vector<json>>& held) {
  if (held.wait_for(kWokenWithin) != std::future_status::ready) {
    ADD_FAILURE() << "the held poll was not woken";
  }
  return held.get();
}

// Polls (without holding) until something arrives or the generous limit passes.
std::vector<json> poll_until_some(Peer& peer) {
  // 100 tries with 50 ms between them give at least 5 s. Running out isn't reported here: the
  // empty result has to fail the caller's own comparison.
  for (int i = 0; i < 100; ++i) {
    auto got = peer.poll(false);
    if (!got.empty()) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// Every kind of signal a device sends with "send": join, hangup and ready travel as their own
// requests and answers (below and in the join).
const char* const kKinds[] = {"offer",        "answer",    "ice",          "cryAlert",
                              "securityArmed", "videoQuality", "torch",     "displayMode",
                              "switchCamera", "recording", "recordingParentLocal", "error", "unknown"};

// Each test gets its own Redis and two fresh relays on it. The order of the members matters: redis
// comes first because its url() goes into the arguments of a and b, and since members are
// destroyed in reverse, both relays end before the Redis they use.
class Shared : public ::testing::Test {
 protected:
  RedisServer redis;
  RelayProcess a{{"--redis-url", redis.url(), "--poll-hold", kLongHold}};
  RelayProcess b{{"--redis-url", redis.url(), "--poll-hold", kLongHold}};
};

// The station talks only to a and the viewer only to b, so whatever one receives from the other
// has crossed between the processes.
TEST_F(Shared, AStationOnOneProcessAndAViewerOnTheOtherExchangeEveryKindOfMessage) {
  Peer station(a.port(), "300000", "baby", "station01");
  Peer viewer(b.port(), "300000", "parent", "viewer0001");
  ASSERT_EQ(station.join().status, 200u);
  ASSERT_EQ(viewer.join().status, 200u);
  // Both have joined before either polls, so exactly one "ready" waits for each. Fetching it here
  // also moves both cursors on, which leaves the loop below with nothing but its own messages.
  EXPECT_EQ(types_of(viewer.poll(false)), std::vector<std::string>{"ready"});
  EXPECT_EQ(types_of(station.poll(false)), std::vector<std::string>{"ready"});

  struct Way {
    Peer* from;
    Peer* to;
    bool addressed;
  };
  // Both directions, each once with a named receiver and once with an empty one, which means
  // everyone else in the room. With 13 kinds per way that makes 52 messages.
  const Way ways[] = {{&station, &viewer, true}, {&station, &viewer, false}, {&viewer, &station, true},
                      {&viewer, &station, false}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.from->id() + (way.addressed ? " addressed" : " to all"));
    std::vector<std::string> sent;
    for (const char* kind : kKinds) {
      // The suffix keeps the two rounds of one direction apart: "offer-to" left over from the
      // addressed round would stand out among ids such as "offer-all".
      const std::string id = std::string(kind) + (way.addressed ? "-to" : "-all");
      const std::string to = way.addressed ? way.to->id() : "";
      ASSERT_EQ(way.from->send(way.from->message(kind, to, {{"id", id}})).status, 200u);
      sent.push_back(id);
    }
    // One poll has to bring the whole round. Comparing the full lists checks for loss, repetition
    // and order at once.
    EXPECT_EQ(ids_of(way.to->poll(false)), sent);
    EXPECT_TRUE(way.from->poll(false).empty()) << "a sender never receives its own messages";
  }

  // A poll held on one process is woken by a message posted through the other.
  auto held = std::async(std::launch::async, [&] { return viewer.poll(true); });
  // The message must not be posted before b really holds the poll. Posted earlier, it would be
  // found in the room's history at once, and the wake-up between the processes would go untested.
  ASSERT_TRUE(wait_for_held_polls({b.port()}, 1));
  ASSERT_EQ(station.send(station.message("offer", "", {{"id", "woken"}})).status, 200u);
  EXPECT_EQ(ids_of(woken_answer(held)), std::vector<std::string>{"woken"});

  // So is a hang-up.
  ASSERT_EQ(viewer.hangup().status, 200u);
  EXPECT_EQ(types_of(station.poll(false)), std::vector<std::string>{"hangup"});
}

TEST_F(Shared, ABacklogFarLargerThanOneSocketReadComesInOneAnswer) {
  Peer station(a.port(), "390000", "baby", "station01");
  Peer viewer(b.port(), "390000", "parent", "viewer0001");
  ASSERT_EQ(station.join().status, 200u);
  ASSERT_EQ(viewer.join().status, 200u);
  // Takes the "ready" from the joins out of the way, so that the answer compared below holds the
  // 60 messages alone.
  viewer.poll(false);
  std::vector<std::string> sent;
  // The ids are mere labels here: each message goes out as an offer, and its 3500 byte sdp makes
  // the bulk, 60 x 3500 = 210,000 bytes before any JSON around it.
  for (int i = 0; i < 60; ++i) {
    const std::string id = "ice-" + std::to_string(i);
    // About the size of an offer: 60 of them are some 200 KiB, many reads of Redis's answer.
    ASSERT_EQ(station.send(station.message("offer", "", {{"id", id}, {"sdp", std::string(3500, 'v')}})).status, 200u);
    sent.push_back(id);
  }
  EXPECT_EQ(ids_of(viewer.poll(false)), sent);
}

// Both peers start on a, so its death takes away everything that lived in that process alone. What
// b can still deliver must have been in Redis.
TEST_F(Shared, PeersMovedOffAKilledProcessContinueWithTheirCursors) {
  Peer station(a.port(), "310000", "baby", "station01");
  Peer viewer(a.port(), "310000", "parent", "viewer0001");
  ASSERT_EQ(station.join().status, 200u);
  ASSERT_EQ(viewer.join().status, 200u);
  station.poll(false);
  viewer.poll(false);
  ASSERT_EQ(station.send(station.message("offer", "", {{"id", "1"}})).status, 200u);
  // The viewer's cursor now stands after 1 and before 2. This is the position it takes along to
  // the other process.
  EXPECT_EQ(ids_of(viewer.poll(false)), std::vector<std::string>{"1"});
  ASSERT_EQ(station.send(station.message("ice", "", {{"id", "2"}})).status, 200u);  // not yet fetched

  // SIGKILL can't be caught, so a gets no chance to write anything out or to sign its peers off.
  a.signal(SIGKILL);
  // The load balancer sends them to the other process; they keep their cursors.
  Peer moved_station(b.port(), "310000", "baby", "station01");
  // Neither moved peer joins again. All b gets to know them by is the room, role, id and cursor
  // that their next request carries.
  Peer moved_viewer(b.port(), "310000", "parent", "viewer0001");
  moved_station.since = station.since;
  moved_viewer.since = viewer.since;
  ASSERT_EQ(moved_station.send(moved_station.message("ice", "", {{"id", "3"}})).status, 200u);
  // 2 was stored through a before it died and 3 through b afterwards, yet they come in one answer
  // and in order. A lost cursor would bring 1 back as well.
  EXPECT_EQ(ids_of(moved_viewer.poll(false)), (std::vector<std::string>{"2", "3"}));
  EXPECT_TRUE(moved_viewer.poll(false).empty());
  ASSERT_EQ(moved_viewer.send(moved_viewer.message("answer", "station01", {{"id", "4"}})).status, 200u);
  EXPECT_EQ(ids_of(moved_station.poll(false)), std::vector<std::string>{"4"});
}

TEST_F(Shared, ANewerPollOnAnotherProcessReleasesTheOlderOne) {
  Peer station(a.port(), "380000", "baby", "station01");
  // One viewer seen on two processes: room, role and id are the same. Only the first joins, and
  // the second takes over its cursor, as a client does that reconnects elsewhere.
  Peer viewer_on_a(a.port(), "380000", "parent", "viewer0001");
  Peer viewer_on_b(b.port(), "380000", "parent", "viewer0001");
  ASSERT_EQ(station.join().status, 200u);
  ASSERT_EQ(viewer_on_a.join().status, 200u);
  viewer_on_a.poll(false);
  viewer_on_b.since = viewer_on_a.since;

  auto older = std::async(std::launch::async, [&] { return viewer_on_a.poll(true); });
  // The older poll must be in place before the newer one starts, otherwise thread timing would
  // decide which of the two gets released.
  ASSERT_TRUE(wait_for_held_polls({a.port()}, 1));
  auto newer = std::async(std::launch::async, [&] { return viewer_on_b.poll(true); });
  EXPECT_TRUE(woken_answer(older).empty()) << "released with nothing";
  // The release just seen shows that the newer poll has taken over, so there is no need to wait
  // for held polls again. The older request is finished and can't take this message.
  ASSERT_EQ(station.send(station.message("offer", "", {{"id", "for-the-newer"}})).status, 200u);
  EXPECT_EQ(ids_of(woken_answer(newer)), std::vector<std::string>{"for-the-newer"});
}

TEST_F(Shared, AnAlertOnOneProcessSeesTheArmingAndDevicesRegisteredOnTheOther) {
  Peer station(b.port(), "350000", "baby", "station01");
  ASSERT_EQ(station.join().status, 200u);
  HttpClient on_a(a.port()), on_b(b.port());
  const std::string token = "device-token-5f1c9e";
  // Arming goes through a and alerts through b, so b's answers depend on state that was written by
  // the other process.
  const auto arm = [&](bool armed) {
    return on_a.post({{"action", "set_armed"}, {"roomId", "350000"}, {"armed", armed}, {"deviceToken", token},
                      {"platform", "android"}});
  };
  const auto alert = [&] {
    return on_b.post({{"action", "motion_alert"}, {"roomId", "350000"}, {"reason", "motion"}}).parsed();
  };

  ASSERT_EQ(arm(true).status, 200u);
  EXPECT_EQ(on_b.post({{"action", "get_armed"}, {"roomId", "350000"}}).parsed(),
            json({{"ok", true}, {"armed", true}}));
  EXPECT_EQ(alert(), json({{"ok", true}, {"armed", true}, {"pushed", 1}}));

  ASSERT_EQ(arm(false).status, 200u);
  // The disarming call carries the same token as the arming one. The count therefore falls from 1
  // to 0 because the room is disarmed, not because there is no device to push to.
  EXPECT_EQ(alert(), json({{"ok", true}, {"armed", false}, {"pushed", 0}}));
  for (const RelayProcess* r : {&a, &b}) EXPECT_EQ(r->log().find(token), std::string::npos) << "tokens are secrets";
}

TEST(SharedLimits, BudgetsSpentHalfOnEachProcessAreRefusedAtTheLimit) {
  RedisServer redis;
  const std::vector<std::string> args{"--redis-url", redis.url(), "--join-limit", "4", "--alert-limit", "2",
                                      "--guess-limit", "2"};
  RelayProcess a{args}, b{args};

  const std::string source = "127.0.0.40";
  std::vector<unsigned> joins;
  // The joins go a, b, a, b, a: a sees three and b two, both below the limit of 4. Only a shared
  // count can refuse the fifth.
  for (int i = 0; i < 5; ++i) {
    const RelayProcess& relay = i % 2 ? b : a;
    joins.push_back(Peer(relay.port(), "36000" + std::to_string(i), "baby", "station01", source).join().status);
  }
  EXPECT_EQ(joins, (std::vector<unsigned>{200, 200, 200, 200, 429}));
  EXPECT_EQ(Peer(b.port(), "360009", "baby", "station01", "127.0.0.41").join().status, 200u)
      << "another address has its own budget";

  HttpClient on_a(a.port(), source), on_b(b.port(), source);
  const json alert{{"action", "motion_alert"}, {"roomId", "360000"}, {"reason", "sound"}};
  // One alert through each process uses up the limit of 2, so a refuses its second although it has
  // let just one through itself.
  EXPECT_EQ(on_a.post(alert).status, 200u);
  EXPECT_EQ(on_b.post(alert).status, 200u);
  const HttpResponse refused = on_a.post(alert);
  EXPECT_EQ(refused.status, 429u);
  EXPECT_EQ(refused.parsed().value("error", ""), "too_many_alerts");

  // Viewers trying rooms without a station are guessing PINs; the refusal holds on both.
  const std::string guesser = "127.0.0.50";
  std::vector<unsigned> guesses;
  // With a limit of 2 the third try overdraws the budget. a has handled only tries 0 and 2 by
  // then, and b refuses try 3 after handling only try 1, so both the count and the refusal must be
  // shared.
  for (int i = 0; i < 4; ++i) {
    const RelayProcess& relay = i % 2 ? b : a;
    guesses.push_back(Peer(relay.port(), "37000" + std::to_string(i), "parent", "viewer0001", guesser).join().status);
  }
  EXPECT_EQ(guesses, (std::vector<unsigned>{200, 200, 429, 429}));
  // Join, alert and guess limits all answer 429. Only the error text shows which of them refused.
  EXPECT_EQ(Peer(b.port(), "370000", "parent", "viewer0001", guesser).join().parsed().value("error", ""),
            "too_many_guesses");
}

TEST(SharedStore, RedisGoingAwayAnswers503AndItsReturnIsPickedUpWithoutARestart) {
  RedisServer redis;
  RelayProcess relay{{"--redis-url", redis.url(), "--poll-hold", kLongHold}};
  Peer station(relay.port(), "320000", "baby", "station01");
  ASSERT_EQ(station.join().status, 200u);

  redis.stop();
  const HttpResponse down = station.join();
  EXPECT_EQ(down.status, 503u);
  EXPECT_EQ(down.parsed().value("error", ""), "store_unavailable");
  HttpClient client(relay.port());
  EXPECT_EQ(client.request("GET", HttpClient::endpoint()).status, 200u) << "reachability needs no store";

  redis.start();  // empty: the rooms are gone with it
  // The relay reconnects at a moment the test can't know, so joins are repeated: up to 200 tries
  // 50 ms apart, at least 10 s, ending with the first success.
  unsigned status = 0;
  for (int i = 0; i < 200 && status != 200; ++i) {
    status = station.join().status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(status, 200u);
  Peer viewer(relay.port(), "320000", "parent", "viewer0001");
  ASSERT_EQ(viewer.join().status, 200u);
  EXPECT_EQ(types_of(poll_until_some(viewer)), std::vector<std::string>{"ready"});
  // The wake subscription came back too: a held poll is woken.
  station.poll(false);
  auto held = std::async(std::launch::async, [&] { return station.poll(true); });
  ASSERT_TRUE(wait_for_held_polls({relay.port()}, 1));
  ASSERT_EQ(viewer.send(viewer.message("answer", "", {{"id", "after"}})).status, 200u);
  EXPECT_EQ(ids_of(woken_answer(held)), std::vector<std::string>{"after"});
}

TEST(SharedStore, ARedisThatStopsAnsweringFailsRequestsAtItsTimeLimit) {
  RedisServer redis;
  RelayProcess relay{{"--redis-url", redis.url(), "--redis-timeout", "0.5"}};
  Peer station(relay.port(), "330000", "baby", "station01");
  ASSERT_EQ(station.join().status, 200u);

  // A stopped process keeps its sockets open, and the kernel goes on accepting data for it. No
  // connection error reports this outage, so only the relay's own limit of 0.5 s can end the
  // request.
  redis.signal(SIGSTOP);
  const HttpResponse stalled = station.join();
  EXPECT_EQ(stalled.status, 503u);
  EXPECT_EQ(stalled.parsed().value("error", ""), "store_unavailable");
  redis.signal(SIGCONT);

  unsigned status = 0;
  for (int i = 0; i < 200 && status != 200; ++i) {
    status = station.join().status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(status, 200u);
}

TEST(SharedStore, ThePasswordInTheUrlIsUsedAndNeverLogged) {
  RedisServer redis({"--requirepass", "kettle-9-secret"});
  // Given in the config file, where a password belongs (flags show in ps).
  const std::string conf = std::filesystem::temp_directory_path() / ("nidora-redis-conf-" + std::to_string(getpid()));
  {
    // The inner scope closes the stream and so writes the file out before the relay starts to read
    // it.
    std::ofstream out(conf);
    out << "redis-url = redis://:kettle-9-secret@127.0.0.1:" << redis.port() << "\n";
  }
  RelayProcess relay{{"--config", conf}};
  // Removing the file here relies on the constructor returning only once the relay has read its
  // options.
  std::filesystem::remove(conf);
  Peer station(relay.port(), "340000", "baby", "station01");
  EXPECT_EQ(station.join().status, 200u);

  // A refused password doesn't keep the relay from starting. It runs without a usable store, so a
  // join gets the same 503 as when Redis is away.
  RelayProcess wrong{{"--redis-url", "redis://:not-it@127.0.0.1:" + std::to_string(redis.port())}};
  Peer other(wrong.port(), "340001", "baby", "station02");
  EXPECT_EQ(other.join().status, 503u);

  for (const RelayProcess* r : {&relay, &wrong}) {
    EXPECT_EQ(r->log().find("kettle-9-secret"), std::string::npos);
    EXPECT_EQ(r->log().find("not-it"), std::string::npos);
  }
}

}  // namespace

TEST(SharedLimits, RoomsMadeThroughEitherProcessShareTheAddressCap) {
  RedisServer redis;
  // A short peer timeout, so a room whose station hung up goes soon.
  const std::vector<std::string> args{"--redis-url", redis.url(), "--max-rooms-per-address", "3",
                                      "--peer-timeout", "2", "--poll-hold", "1"};
  RelayProcess a{args}, b{args};
  const std::string home = "127.0.0.60";

  std::vector<unsigned> made;
  std::vector<std::unique_ptr<Peer>> stations;
  // Rooms are made through a, b, a and b in turn. The cap of 3 is reached when the fourth comes to
  // b, which has made only one itself.
  for (int i = 0; i < 4; ++i) {
    stations.push_back(
        std::make_unique<Peer>((i % 2 ? b : a).port(), "38000" + std::to_string(i), "baby", "station01", home));
    made.push_back(stations.back()->join().status);
  }
  EXPECT_EQ(made, (std::vector<unsigned>{200, 200, 200, 429}));
  EXPECT_EQ(Peer(a.port(), "380009", "baby", "station01", "127.0.0.61").join().status, 200u)
      << "another address has its own count";

  // Once a room has gone (swept by whichever process), its place is free on both.
  ASSERT_EQ(stations[0]->hangup().status, 200u);
  bool admitted = false;
  // A hang-up leaves the room standing until a sweep removes it, so the first tries may still be
  // refused. 200 tries 100 ms apart allow at least 20 s for that.
  for (int i = 0; i < 200 && !admitted; ++i) {
    admitted = stations[3]->join().status == 200;
    if (!admitted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(admitted);
}
