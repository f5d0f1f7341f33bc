// The relay's pieces on their own: guess limiter, room store, request helpers, durable state.

#include "armed_state.hpp"
#include "armed_store.hpp"
#include "memory_room_store.hpp"
#include "rate_limiter.hpp"
#include "redis_client.hpp"
#include "router.hpp"
#include "trusted_proxies.hpp"
#include "config.hpp"
#include "relay_harness.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace nidora::relay;
using namespace std::chrono_literals;

namespace {

TEST(GuessLimiterUnit, BudgetRefillAndDoublingBackOff) {
  // Six guesses, a first refusal of 10 s and a cap of 40 s. The budget also sets the pace of
  // refilling, since six per minute means one every 10 s.
  GuessLimiter limiter({6, 10s, 40s});
  // The limiter takes the time as an argument of each call, so the test moves the clock by hand
  // and never sleeps.
  const auto t0 = GuessLimiter::Clock::time_point{} + 1000h;
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(limiter.spend_guess("a", t0));
  EXPECT_EQ(limiter.refused_for("a", "111111", t0), 0) << "spending the budget is not yet a refusal";
  // The seventh guess overdraws the budget. Only this failed spend starts the refusal;
  // refused_for() itself just asks and spends nothing.
  EXPECT_FALSE(limiter.spend_guess("a", t0));
  EXPECT_EQ(limiter.refused_for("a", "111111", t0), 10);
  EXPECT_EQ(limiter.refused_for("b", "111111", t0), 0) << "other addresses are not affected";

  // One guess comes back every 10 s (6 per minute); each overdraft doubles the period, up to the cap.
  auto t = t0 + 10s;
  const struct {
    std::chrono::seconds wait;  // after the previous refusal
    int refilled;
    std::int64_t refusal;
  } rounds[] = {{10s, 1, 20}, {20s, 2, 40}, {40s, 4, 40}};
  // Each round starts when the refusal before it ends. After 10 s one guess is back, after 20 s
  // two, after 40 s four; the next one overdraws again, and the refusal goes to 20, then 40, then
  // stays at 40 where doubling would give 80.
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.refusal);
    EXPECT_EQ(limiter.refused_for("a", "111111", t), 0);
    for (int i = 0; i < r.refilled; ++i) EXPECT_TRUE(limiter.spend_guess("a", t));
    EXPECT_FALSE(limiter.spend_guess("a", t));
    EXPECT_EQ(limiter.refused_for("a", "111111", t), r.refusal);
    // Moves to the very end of the refusal. The first check of the next round expects 0 there, so
    // the end point itself is already free.
    t += std::chrono::seconds(r.refusal);
  }
}

TEST(GuessLimiterUnit, KnownRoomsStayOpenAndQuietAddressesAreForgotten) {
  GuessLimiter limiter({2, 60s, 600s});
  const auto t0 = GuessLimiter::Clock::time_point{} + 1000h;
  limiter.remember_room("a", "222222", t0);
  EXPECT_TRUE(limiter.spend_guess("a", t0));
  EXPECT_TRUE(limiter.spend_guess("a", t0));
  EXPECT_FALSE(limiter.spend_guess("a", t0));
  // One refusal, two rooms: 222222 was remembered for this address and stays open, while 333333 is
  // unknown to it and stays shut.
  EXPECT_EQ(limiter.refused_for("a", "222222", t0), 0);
  EXPECT_GT(limiter.refused_for("a", "333333", t0), 0);
  EXPECT_TRUE(limiter.knows("a", "222222", t0));
  // A remembered room isn't kept for good. 13 hours without use are enough for it to lapse.
  EXPECT_FALSE(limiter.knows("a", "222222", t0 + 13h));

  limiter.spend_guess("b", t0);
  // Both addresses must go: a, whose refusal and remembered room have run out by then, and b,
  // which spent one guess and was never refused. Without pruning, each address ever seen would
  // stay in memory.
  limiter.prune(t0 + 13h + 1300s);
  EXPECT_EQ(limiter.tracked(), 0u);

  // A budget of 0 switches the limit off. It doesn't mean that no guess is allowed.
  GuessLimiter off({0, 60s, 600s});
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(off.spend_guess("a", t0));
}

TEST(AddressKeyUnit, GroupsIpv6ByNetwork) {
  const std::pair<const char*, const char*> cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"::ffff:203.0.113.7", "203.0.113.7"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
  };
  // An IPv4 address written in mapped form becomes plain IPv4, or one client would have two
  // budgets. IPv6 is cut to its first 64 bits, because a single host can usually pick freely among
  // the addresses of its /64.
  for (const auto& [in, out] : cases) EXPECT_EQ(address_key(in), out) << in;
}

TEST(AddressKeyUnit, LoopbackIsThisMachineOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},       {"127.255.3.4", true},    {"::1", true},     {"::ffff:127.0.0.9", true},
      {"128.0.0.1", false},      {"10.0.0.1", false},      {"::2", false},    {"::ffff:192.0.2.1", false},
      {"0.0.0.0", false},        {"::", false},            {"2001:db8::1", false}, {"localhost", false},
      {"", false},
  };
  for (const auto& [in, loopback] : cases) EXPECT_EQ(is_loopback(in), loopback) << in;
}

TEST(TrustedProxiesUnit, AddressesAndNetworksOfBothFamilies) {
  // Entries may come as separate strings, as comma lists or mixed, and spaces around them are
  // dropped. A single address is kept as a network of one, hence /32 and /128 in the description.
  const auto proxies = TrustedProxies::parse({"10.1.0.0/16, 192.0.2.7", "2001:db8:aa::/48", "::1"});
  EXPECT_EQ(proxies.describe(),
            (std::vector<std::string>{"10.1.0.0/16", "192.0.2.7/32", "2001:db8:aa::/48", "::1/128"}));
  const std::pair<const char*, bool> cases[] = {
      {"10.1.0.1", true},           {"10.1.255.254", true},      {"10.2.0.1", false},
      {"192.0.2.7", true},          {"192.0.2.8", false},        {"::ffff:10.1.3.4", true},
      {"::ffff:192.0.2.7", true},   {"2001:db8:aa:1::5", true},  {"2001:db8:ab::5", false},
      {"::1", true},                {"127.0.0.1", false},        {"::a01:1", false},
  };
  for (const auto& [address, trusted] : cases)
    EXPECT_EQ(proxies.contains(boost::asio::ip::make_address(address)), trusted) << address;

  // A /9 fixes the first byte and the top bit of the second. fe80 to feff share both, so feff::1
  // is inside, while ff00::1 already differs in the first byte. Comparing whole bytes only would
  // get such prefixes wrong.
  const auto odd = TrustedProxies::parse({"0.0.0.0/0", "fe80::/9"});
  EXPECT_TRUE(odd.contains(boost::asio::ip::make_address("203.0.113.1")));
  EXPECT_TRUE(odd.contains(boost::asio::ip::make_address("fe80::1")));
  EXPECT_TRUE(odd.contains(boost::asio::ip::make_address("feff::1")));
  EXPECT_FALSE(odd.contains(boost::asio::ip::make_address("ff00::1"))) << "/9 cuts inside the second byte";
  EXPECT_FALSE(odd.contains(boost::asio::ip::make_address("2001:db8::1"))) << "an IPv4 network is not IPv6";
  EXPECT_TRUE(TrustedProxies::parse({}).empty());
}

TEST(TrustedProxiesUnit, EntriesThatAreNotAddressesAreRefusedByName) {
  const std::pair<const char*, const char*> cases[] = {
      {"proxy.example", "\"proxy.example\" is not an IP address"},
      {"10.0.0.0/33", "the prefix length must be 0 to 32"},
      {"2001:db8::/129", "the prefix length must be 0 to 128"},
      {"10.0.0.0/", "the prefix length must be 0 to 32"},
      {"10.0.0.0/8x", "the prefix length must be 0 to 32"},
      {"10.0.0.0/-1", "the prefix length must be 0 to 32"},
      {"10.0.0.1/8", "has address bits set past its /8 prefix"},
      {"2001:db8::1/64", "has address bits set past its /64 prefix"},
      {"10.0.0.1,,10.0.0.2", "empty entry"},
      {"10.0.0.1 10.0.0.2", "is not an IP address"},
  };
  for (const auto& [entry, reason] : cases) {
    try {
      TrustedProxies::parse({entry});
      // Reached only if parse() returned, since a refusal leaves the try block by its exception.
      ADD_FAILURE() << entry << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << entry << ": " << e.what();
      // rfind() with position 0 can match only at the very start, so the message has to begin with
      // the name of the flag the user must correct.
      EXPECT_EQ(std::string(e.what()).rfind("--trusted-proxy", 0), 0u) << e.what();
    }
  }
}

TEST(TrustedProxiesUnit, TheClientIsTheRightMostAddressThatIsNotOurs) {
  const auto proxies = TrustedProxies::parse({"10.0.0.0/8", "2001:db8::/32"});
  struct Case {
    const char* name;
    std::vector<std::string_view> fields;
    const char* client;  // empty: none usable
  };
  const Case cases[] = {
      {"one proxy", {"198.51.100.1"}, "198.51.100.1"},
      {"what the client wrote stays left", {"203.0.113.9, 198.51.100.1"}, "198.51.100.1"},
      {"our proxies in a chain are skipped", {"203.0.113.9, 198.51.100.1, 10.0.0.5,10.9.9.9"}, "198.51.100.1"},
      {"an IPv6 client", {" 2001:db9::42 ", "2001:db8::7"}, "2001:db9::42"},
      {"fields read as one list", {"203.0.113.9", "198.51.100.1, 10.0.0.5"}, "198.51.100.1"},
      {"a client's field above the proxy's", {"192.0.2.66", "198.51.100.1"}, "198.51.100.1"},
      {"only our own machines", {"10.0.0.9, 10.0.0.5"}, "10.0.0.9"},
      {"IPv4 written as mapped IPv6", {"::ffff:198.51.100.3"}, "198.51.100.3"},
      {"no header", {}, ""},
      {"an empty header", {""}, ""},
      {"junk where the client should be", {"203.0.113.9, unknown"}, ""},
      {"junk behind our proxy", {"198.51.100.1, 10.0.0.5, garbage"}, ""},
      {"junk left of the client is never read", {"garbage, 198.51.100.1"}, "198.51.100.1"},
      {"an address with a port", {"198.51.100.1:4000"}, ""},
  };
  for (const auto& c : cases) {
    // There is no result when the header is missing or empty, or when the walk meets junk before
    // it meets a client. If every address is one of ours, the left-most is taken, here 10.0.0.9.
    const auto client = proxies.forwarded_client(c.fields);
    EXPECT_EQ(client ? client->to_string() : std::string(), c.client) << c.name;
  }
}

// The first argument stands for the program name, which a parser of argc and argv doesn't read as
// an option. argv points into the strings of args, so args must not change once the pointers are
// taken.
ParseResult parse_args(std::vector<std::string> args) {
  args.insert(args.begin(), "nidora-relay");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return parse_options(static_cast<int>(argv.size()), argv.data());
}

// The help shows every default as written: no binary-fraction noise of a double.
TEST(OptionsUnit, HelpShowsPlainDefaults) {
  const ParseResult r = parse_args({"--help"});
  // No options together with exit code 0 means "stop, but nothing went wrong". A refused flag also
  // leaves options empty but gives exit code 2.
  EXPECT_FALSE(r.options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.message.find("--poll-hold-spread arg (=0.15)"), std::string::npos) << r.message;
  EXPECT_NE(r.message.find("--poll-hold arg (=20)"), std::string::npos) << r.message;
  // 0.15 has no exact binary form, and printed with 17 digits it reads 0.14999999999999999.
  // Looking for a run of nines catches that for each default in the text.
  EXPECT_EQ(r.message.find("9999"), std::string::npos) << r.message;
}

TEST(OptionsUnit, TrustedProxiesComeFromRepeatedFlagsListsOrTheConfigFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("nidora-options-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string conf = (dir / "relay.conf").string();
  // The stream is a temporary that dies at the end of this statement, so the file is written and
  // closed before any case reads it.
  std::ofstream(conf) << "trusted-proxy = 10.0.0.0/8\ntrusted-proxy = 192.0.2.1, 2001:db8::/32\n";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> proxies;  // as described; empty with `refused`
    const char* refused = "";
  };
  const Case cases[] = {
      {{}, {}},
      {{"--trusted-proxy", "127.0.0.1"}, {"127.0.0.1/32"}},
      {{"--trusted-proxy", "127.0.0.1", "--trusted-proxy", "10.0.0.0/8,::1"}, {"127.0.0.1/32", "10.0.0.0/8", "::1/128"}},
      {{"--config", conf}, {"10.0.0.0/8", "192.0.2.1/32", "2001:db8::/32"}},
      {{"--config", conf, "--trusted-proxy", "127.0.0.1"}, {"127.0.0.1/32"}},  // flags win over the file
      {{"--trusted-proxy", "127.0.0.1", "--trusted-proxy", "10.0.0.1/8"}, {}, "has address bits set past its /8"},
      {{"--trusted-proxy", ""}, {}, "--trusted-proxy has an empty entry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParseResult r = parse_args(c.args);
    if (*c.refused) {
      EXPECT_FALSE(r.options);
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_NE(r.message.find(c.refused), std::string::npos) << r.message;
      continue;
    }
    ASSERT_TRUE(r.options) << r.message;
    EXPECT_EQ(r.options->trusted_proxies.describe(), c.proxies);
  }
  std::filesystem::remove_all(dir);
}

TEST(RequestHelpersUnit, QueryTokenAndNesting) {
  EXPECT_EQ(query_param("token=abc", "token"), "abc");
  // The first of two equal names wins. Escapes are decoded in the value, %2B to a plus and %20 to
  // a space.
  EXPECT_EQ(query_param("a=1&token=a%2Bb%20c&token=second", "token"), "a+b c");
  // Names are compared whole, so "tokens" isn't taken for "token", and a name without "=" gives an
  // empty value.
  EXPECT_EQ(query_param("tokens=x&token", "token"), "");
  // An escape that breaks off is left as it was written; %4 lacks its second digit.
  EXPECT_EQ(query_param("x=%zz&token=%4", "token"), "%4");
  // A bare plus is read as a space, as in form data. A real plus therefore has to be sent as %2B.
  EXPECT_EQ(percent_decode("a+b%41"), "a bA");

  // Only brackets outside strings count. Object, array and object make 3, just within the limit,
  // and the five brackets in the string add nothing.
  EXPECT_TRUE(json_depth_ok(R"({"a":[{"b":"[[[[["}]})", 3));
  EXPECT_FALSE(json_depth_ok("[[[[]]]]", 3));
  // The escaped quote doesn't end the string, so the brackets after it are still text and the
  // depth stays 1.
  EXPECT_TRUE(json_depth_ok(R"(["\"[[[["])", 1));
}

TEST(HoldSpreadUnit, AHeldPollEndsInTheLastPartOfItsHoldAndNeverAfterIt) {
  struct Case {
    long hold_ms;
    double spread, unit;
    long expected_ms;
  };
  // What is cut off is hold x spread x unit: 20000 x 0.15 x 0.5 = 1500 leaves 18500, and 24000 x
  // 0.5 x 0.25 = 3000 leaves 21000. A unit outside 0 to 1 is first pulled back to the nearer end,
  // so 1.7 acts as 1.
  const Case cases[] = {
      {20000, 0.15, 0.0, 20000},   // the full hold at most
      {20000, 0.15, 1.0, 17000},   // the shortest: the whole spread cut off
      {20000, 0.15, 0.5, 18500},
      {24000, 0.5, 0.25, 21000},
      {20000, 0.0, 0.9, 20000},    // no spread: every poll held the same
      {20000, 0.15, 1.7, 17000},   // out-of-range draws stay within the bounds
      {20000, 0.15, -0.5, 20000},
      {1, 0.5, 1.0, 0},            // rounding of a tiny hold
  };
  for (const auto& c : cases)
    EXPECT_EQ(spread_hold(std::chrono::milliseconds(c.hold_ms), c.spread, c.unit).count(), c.expected_ms)
        << c.hold_ms << " " << c.spread << " " << c.unit;
}

TEST(RedisUrlUnit, AcceptedFormsAndRefusals) {
  struct Case {
    const char* url;
    const char* host;  // null: refused
    std::uint16_t port;
    int db;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"redis://127.0.0.1", "127.0.0.1", 6379, 0, "", ""},
      {"redis://cache.internal:6380/3", "cache.internal", 6380, 3, "", ""},
      {"redis://:s3cret@10.0.0.5:7000/1", "10.0.0.5", 7000, 1, "", "s3cret"},
      {"redis://relay:p@ss:w@10.0.0.5", "10.0.0.5", 6379, 0, "relay", "p@ss:w"},
      {"redis://[::1]:6390/", "::1", 6390, 0, "", ""},
      {"http://127.0.0.1:6379", nullptr, 0, 0, "", ""},
      {"redis://", nullptr, 0, 0, "", ""},
      {"redis://127.0.0.1:0", nullptr, 0, 0, "", ""},
      {"redis://127.0.0.1:65536", nullptr, 0, 0, "", ""},
      {"redis://127.0.0.1:63x9", nullptr, 0, 0, "", ""},
      {"redis://127.0.0.1/db", nullptr, 0, 0, "", ""},
      {"redis://[::1", nullptr, 0, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string why;
    const auto e = parse_redis_url(c.url, &why);
    if (!c.host) {
      EXPECT_FALSE(e);
      // A refusal has to come with its reason, as the empty result alone couldn't tell the user
      // what is wrong with the URL.
      EXPECT_FALSE(why.empty());
      continue;
    }
    ASSERT_TRUE(e) << why;
    EXPECT_EQ(e->host, c.host);
    EXPECT_EQ(e->port, c.port);
    EXPECT_EQ(e->db, c.db);
    EXPECT_EQ(e->user, c.user);
    EXPECT_EQ(e->password, c.password);
    // The redacted form must not contain the password in any of the accepted cases, including the
    // one with an @ inside, where cutting at the first @ would leave a part of it behind.
    EXPECT_EQ(e->redacted().find("s3cret"), std::string::npos);
    EXPECT_EQ(e->redacted().find("p@ss"), std::string::npos);
  }
}

TEST(CursorSourceUnit, CursorsOnlyGrowAcrossEpochRollOver) {
  std::uint64_t epoch = 41;
  // Three cursors per epoch, after which the callback is asked for another one. The epoch fills
  // the upper 32 bits and a counter the lower, so a later epoch outranks each cursor of an earlier
  // one, however far that one counted.
  CursorSource cursors([&] { return epoch++; }, 3);
  std::vector<std::uint64_t> got{cursors.head()};
  // got[0] is the head before anything was issued. The seven that follow are three of epoch 41,
  // three of 42 and the first of 43, so the roll-over is crossed twice.
  for (int i = 0; i < 7; ++i) got.push_back(cursors.next());
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << "no cursor twice";
  EXPECT_EQ(got[1], (std::uint64_t{41} << 32) + 1);
  EXPECT_EQ(got[4], (std::uint64_t{42} << 32) + 1) << "a new epoch after three";
  // A double holds whole numbers exactly up to 2^53, which is how many JSON readers store them.
  // With 32 bits for the counter this leaves room for epochs below 2^21.
  EXPECT_LT(got.back(), std::uint64_t{1} << 53) << "exact in a double";
}

// The limits are tiny so that a few calls reach them. Members are built in the order they are
// declared, and the store's callback reads epoch, so epoch must stay above store.
class StoreUnit : public ::testing::Test {
 protected:
  MemoryStoreLimits limits() {
    MemoryStoreLimits l;
    l.history_max = 3;
    l.history_age = 10s;
    l.peer_timeout = 5s;
    l.max_peers_per_room = 3;
    l.max_rooms = 2;
    return l;
  }
  std::uint64_t epoch = 7;
  // Started long before the tests' times: no longer recovering from the start.
  MemoryRoomStore store{limits(), [this] { return epoch++; }, Clock::time_point{}};
  Clock::time_point t0 = Clock::time_point{} + 1000h;
};

TEST_F(StoreUnit, HistoryIsBoundedByCountAndAge) {
  // Both members have to be there before anything is posted, because a message that no one present
  // could receive isn't kept.
  store.admit_now("111111", Role::baby, "s", t0);
  store.admit_now("111111", Role::parent, "v", t0);
  // Five messages against a limit of three: "0" and "1" drop out and the newest three remain.
  for (int i = 0; i < 5; ++i) store.post_now("111111", "s", "", std::to_string(i), t0);
  auto b = store.fetch_now("111111", "v", 0, t0);
  EXPECT_EQ(b.messages, (std::vector<std::string>{"2", "3", "4"}));
  EXPECT_EQ(b.since >> 32, 7u) << "cursors carry the epoch they were made in";

  // Both are admitted again at 8 s, or the sweep at 11 s would drop them as silent for more than 5
  // s. By then the first messages are 11 s old, past the limit of 10 s, and "late" is only 3 s
  // old.
  store.admit_now("111111", Role::baby, "s", t0 + 8s);
  store.admit_now("111111", Role::parent, "v", t0 + 8s);
  store.post_now("111111", "s", "", "late", t0 + 8s);
  store.sweep_now(t0 + 11s);
  EXPECT_EQ(store.fetch_now("111111", "v", 0, t0 + 11s).messages, (std::vector<std::string>{"late"}));

  // Peers silent past the timeout are forgotten; a room left empty goes with its history.
  store.sweep_now(t0 + 17s);
  EXPECT_FALSE(store.status_now("111111", "v", t0 + 17s).peer_present);
  EXPECT_EQ(store.fetch_now("111111", "v", 0, t0 + 17s).peer_present, false);
}

TEST_F(StoreUnit, RoomAndRelayCapacity) {
  for (const char* p : {"a", "b", "c"}) EXPECT_EQ(store.admit_now("111111", Role::parent, p, t0).error, AdmitError::none);
  EXPECT_EQ(store.admit_now("111111", Role::parent, "d", t0).error, AdmitError::room_full);
  EXPECT_EQ(store.admit_now("111111", Role::parent, "a", t0).error, AdmitError::none) << "members may rejoin";
  // This second room takes the last of the two places, so the next new room is refused for the
  // whole relay although it would have no members yet.
  EXPECT_EQ(store.admit_now("222222", Role::parent, "a", t0).error, AdmitError::none);
  EXPECT_EQ(store.admit_now("333333", Role::parent, "a", t0).error, AdmitError::relay_full);
  // 6 s after t0 all members are past the 5 s timeout. They go, the rooms are left empty and go
  // too, and a place is free for 333333.
  store.sweep_now(t0 + 6s);
  EXPECT_EQ(store.admit_now("333333", Role::parent, "a", t0 + 6s).error, AdmitError::none) << "empty rooms dropped";
}

TEST_F(StoreUnit, MembersAreTheLiveOthersOldestFirstWithFixedRoles) {
  store.admit_now("111111", Role::baby, "s", t0);
  store.admit_now("111111", Role::parent, "v", t0 + 1s);
  store.admit_now("111111", Role::parent, "w", t0 + 2s);
  store.admit_now("111111", Role::baby, "s", t0 + 3s);  // a refresh keeps its place
  // Asks as w, which isn't listed among its own others. At 6.5 s v has been silent for 5.5 s and
  // is left out; s was refreshed at 3 s and stays.
  auto ids = [&](Clock::time_point now) {
    std::vector<std::pair<std::string, Role>> out;
    for (const auto& m : store.members_now("111111", "w", now)) out.emplace_back(m.peer, m.role);
    return out;
  };
  EXPECT_EQ(ids(t0 + 3s), (std::vector<std::pair<std::string, Role>>{{"s", Role::baby}, {"v", Role::parent}}));
  // Silent past the timeout counts as gone even before a sweep removes it.
  EXPECT_EQ(ids(t0 + 6500ms), (std::vector<std::pair<std::string, Role>>{{"s", Role::baby}}));
  EXPECT_TRUE(store.members_now("222222", "", t0).empty());

  // A role belongs to the membership. Asking again under the same id with the other role is
  // refused and, as the status below shows, leaves the existing role as it was.
  EXPECT_EQ(store.admit_now("111111", Role::parent, "s", t0 + 4s).error, AdmitError::role_mismatch);
  const RoomStatus st = store.status_now("111111", "s", t0 + 4s);
  EXPECT_TRUE(st.peer_present);
  EXPECT_EQ(st.peer_role, Role::baby);
  store.remove_now("111111", "s", t0 + 4s);
  EXPECT_EQ(store.admit_now("111111", Role::parent, "s", t0 + 4s).error, AdmitError::none)
      << "a new membership may take the other role";
}

TEST_F(StoreUnit, SubscribersWakeForTheirMessagesOnly) {
  store.admit_now("111111", Role::baby, "s", t0);
  store.admit_now("111111", Role::parent, "v", t0);
  store.admit_now("111111", Role::parent, "w", t0);
  int v_wakes = 0, w_wakes = 0, s_wakes = 0;
  auto sv = store.subscribe("111111", "v", [&] { ++v_wakes; });
  auto sw = store.subscribe("111111", "w", [&] { ++w_wakes; });
  auto ss = store.subscribe("111111", "s", [&] { ++s_wakes; });
  store.post_now("111111", "s", "v", "to-v", t0);
  store.post_now("111111", "s", "", "all", t0);
  store.post_now("111111", "v", "", "from-v", t0);
  // v is woken by "to-v" and "all", w by "all" and "from-v", s by "from-v" alone. A sender isn't
  // woken by its own message, and w isn't woken by one addressed to v.
  EXPECT_EQ(v_wakes, 2);
  EXPECT_EQ(w_wakes, 2);
  EXPECT_EQ(s_wakes, 1);
  // The subscription lasts as long as the handle returned by subscribe(). Resetting it is how a
  // caller stops being called.
  sw.reset();
  store.post_now("111111", "s", "", "after", t0);
  EXPECT_EQ(w_wakes, 2) << "an ended subscription is not called";
  store.remove_now("111111", "v", t0);
  // The third wake came from "after", the fourth from the removal. Without that one a held poll of
  // a removed peer would wait on until its hold ran out.
  EXPECT_EQ(v_wakes, 4) << "removal wakes the peer's held poll";
}

TEST_F(StoreUnit, LiveRoomsAreCappedPerCreatingAddress) {
  MemoryStoreLimits l = limits();
  // The relay-wide limit is raised out of the way, so a refusal here can come only from the cap
  // per address.
  l.max_rooms = 100;
  l.max_rooms_per_address = 2;
  MemoryRoomStore capped(l, [] { return std::uint64_t{1}; }, Clock::time_point{});
  // Hosts of one /64 are one address to the store, whichever of them asks.
  const std::string home = address_key("2001:db8:1:2::a");
  const std::string same_net = address_key("2001:db8:1:2:ffff::b");
  const std::string other_net = address_key("2001:db8:1:3::a");
  auto made = [&](const std::string& room, const std::string& address, Role role = Role::baby) {
    return capped.join_now(room, role, "peer" + room, address, t0).admission.error;
  };

  EXPECT_EQ(made("100001", home), AdmitError::none);
  EXPECT_EQ(made("100002", same_net, Role::parent), AdmitError::none) << "a viewer's room counts as well";
  EXPECT_EQ(made("100003", home), AdmitError::too_many_rooms);
  // Polling and sending can make a room just as joining can, so the cap has to hold on all three
  // ways in.
  EXPECT_EQ(capped.enter_poll_now("100003", Role::baby, "s", same_net, t0).admission.error, AdmitError::too_many_rooms);
  EXPECT_EQ(capped.send_now("100003", Role::baby, "s", home, "", "{}", t0).admission.error, AdmitError::too_many_rooms);
  EXPECT_EQ(capped.status_now("100003", "s", t0).others_present, false) << "a refused room is not made";
  EXPECT_EQ(made("100003", other_net), AdmitError::none) << "another /64 has its own count";
  EXPECT_EQ(capped.join_now("100001", Role::parent, "v", same_net, t0).admission.error, AdmitError::none)
      << "joining a room that exists makes none";

  // A room counts until it goes: hung up, it stays until the sweep drops it.
  capped.remove_now("100001", "peer100001", t0);
  capped.remove_now("100001", "v", t0);
  EXPECT_EQ(made("100004", home), AdmitError::too_many_rooms);
  // The sweep drops the emptied 100001. That leaves 100002 as the only room of this address and
  // one place free for 100004.
  capped.sweep_now(t0);
  EXPECT_EQ(made("100004", home), AdmitError::none);
  // Silent members go with the peer timeout, and their room with them.
  capped.sweep_now(t0 + l.peer_timeout + 1s);
  EXPECT_EQ(made("100005", home), AdmitError::none);
  EXPECT_EQ(made("100006", home), AdmitError::none);
  EXPECT_EQ(made("100007", home), AdmitError::too_many_rooms);

  // Here too 0 means no cap. The 20 rooms below stay under the relay-wide limit of 100.
  l.max_rooms_per_address = 0;
  MemoryRoomStore unlimited(l, [] { return std::uint64_t{1}; }, Clock::time_point{});
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(unlimited.join_now(std::to_string(200000 + i), Role::baby, "s", home, t0).admission.error, AdmitError::none);
}

TEST_F(StoreUnit, OnlyDeliverableMessagesAreKeptWithinARelayWideBudget) {
  MemoryStoreLimits l = limits();
  l.total_history_bytes = 10;
  MemoryRoomStore small(l, [] { return std::uint64_t{1}; }, Clock::time_point{});
  small.admit_now("111111", Role::baby, "s", t0);
  // The result is nonzero although nothing is kept: the send itself succeeded. Only a refused
  // message gives 0.
  EXPECT_NE(small.post_now("111111", "s", "", "nobody", t0), 0u);
  EXPECT_NE(small.post_now("111111", "s", "absent", "nobody", t0), 0u);
  // stats() is a coroutine, so a loop of its own runs it to the end. run() returns once there is
  // no work left, and st is filled by then.
  StoreStats stats = [&] {
    StoreStats st;
    boost::asio::io_context io;
    boost::asio::co_spawn(io, small.stats(), [&](std::exception_ptr, StoreStats got) { st = got; });
    io.run();
    return st;
  }();
  EXPECT_EQ(stats.messages, 0u) << "no one present could ever receive them";

  small.admit_now("111111", Role::parent, "v", t0);
  EXPECT_NE(small.post_now("111111", "s", "v", "123456", t0), 0u);
  // 6 + 8 = 14 bytes would exceed the budget of 10, so this room drops "123456" and keeps the
  // newer 8 bytes.
  EXPECT_NE(small.post_now("111111", "s", "v", "abcdefgh", t0), 0u) << "the room gives up its oldest";
  EXPECT_EQ(small.fetch_now("111111", "v", 0, t0).messages, (std::vector<std::string>{"abcdefgh"}));
  small.admit_now("222222", Role::baby, "s2", t0);
  small.admit_now("222222", Role::parent, "v2", t0);
  // The first room holds 8 bytes, and 3 more would make 11. This room has nothing of its own to
  // give up, so the post is refused and the other room's message stays.
  EXPECT_EQ(small.post_now("222222", "s2", "v2", "xyz", t0), 0u) << "full: refused, not taken from others";
}

TEST_F(StoreUnit, AfterAStartMessagesWaitForTheMembersThatComeBack) {
  // A store started at t0 knows none of the members from before; they come back by polling.
  MemoryRoomStore fresh(limits(), [] { return std::uint64_t{9}; }, t0);
  // The last argument marks a member that comes back by polling, not by joining. Only such a
  // member may receive what was posted before the store knew of it.
  ASSERT_EQ(fresh.admit_now("111111", Role::baby, "s", t0 + 1s, true).error, AdmitError::none);
  // v is unknown at this point, but within one peer timeout of the start the message is kept all
  // the same, since v may just not have polled yet.
  EXPECT_NE(fresh.post_now("111111", "s", "v", "to-v", t0 + 1s), 0u);
  EXPECT_NE(fresh.post_now("111111", "s", "", "to-all", t0 + 2s), 0u);
  ASSERT_EQ(fresh.admit_now("111111", Role::parent, "v", t0 + 3s, true).error, AdmitError::none);
  EXPECT_EQ(fresh.fetch_now("111111", "v", 0, t0 + 3s).messages, (std::vector<std::string>{"to-v", "to-all"}));
  // A peer that joins gets only what follows; past one peer timeout absent peers get nothing kept.
  fresh.admit_now("111111", Role::parent, "w", t0 + 3s);
  EXPECT_TRUE(fresh.fetch_now("111111", "w", 0, t0 + 3s).messages.empty());
  // 6 s is past the 5 s after the start in which absent members are waited for. The message isn't
  // kept, so x finds nothing although it comes back by polling as v did.
  fresh.post_now("111111", "s", "x", "to-x-late", t0 + 6s);
  fresh.admit_now("111111", Role::parent, "x", t0 + 6s, true);
  EXPECT_TRUE(fresh.fetch_now("111111", "x", 0, t0 + 6s).messages.empty());
}

TEST(RateBucketUnit, BudgetPerAddressRefillsOverAMinute) {
  RateBucket joins(4);
  const auto t0 = RateBucket::Clock::time_point{} + 1000h;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(joins.spend("a", t0), 0);
  // spend() gives the seconds to wait, with 0 meaning admitted. A budget of 4 per minute gives one
  // back every 15 s, and that is the wait once the budget is empty.
  EXPECT_EQ(joins.spend("a", t0), 15);
  EXPECT_EQ(joins.spend("b", t0), 0);
  EXPECT_EQ(joins.spend("a", t0 + 15s), 0);
  // As with the guess limiter, a budget of 0 means no limit.
  EXPECT_EQ(RateBucket(0).spend("a", t0), 0);
}

// Addresses are outside input: past its ceiling a table forgets the address it saw least
// recently, and one that is still guessing keeps its refusal.
TEST(LimitTablesUnit, AddressesPastTheCeilingForgetTheLeastRecentlySeen) {
  const auto t0 = GuessLimiter::Clock::time_point{} + 1000h;
  // The second argument is the ceiling on addresses, here two, so a third one already pushes
  // somebody out.
  GuessLimiter guesses({2, 60s, 600s}, 2);
  for (int i = 0; i < 3; ++i) guesses.spend_guess("a", t0);
  ASSERT_GT(guesses.refused_for("a", "111111", t0), 0);
  guesses.spend_guess("b", t0);
  // This guess is refused but still counts as being seen. That makes b the least recent, so c
  // takes the place of b and the refusal of a survives.
  guesses.spend_guess("a", t0);  // still at it: the most recent again
  guesses.spend_guess("c", t0);
  EXPECT_EQ(guesses.tracked(), 2u);
  EXPECT_GT(guesses.refused_for("a", "111111", t0), 0);
  EXPECT_FALSE(guesses.spend_guess("a", t0));
  // A stream of ever new addresses must not make the table grow; each of them only displaces
  // another.
  for (int i = 0; i < 50000; ++i) guesses.spend_guess("x" + std::to_string(i), t0);
  EXPECT_EQ(guesses.tracked(), 2u);

  RateBucket joins(2, 2);
  EXPECT_EQ(joins.spend("a", t0), 0);
  EXPECT_EQ(joins.spend("a", t0), 0);
  EXPECT_GT(joins.spend("a", t0), 0);
  EXPECT_EQ(joins.spend("b", t0), 0);
  // The same rule for the plain budget: a failed spend refreshes the address too, and so it is b
  // that c displaces next.
  EXPECT_GT(joins.spend("a", t0), 0) << "a is still remembered";
  EXPECT_EQ(joins.spend("c", t0), 0);  // forgets b, the least recent
  EXPECT_EQ(joins.tracked(), 2u);
  EXPECT_GT(joins.spend("a", t0), 0);
  EXPECT_EQ(joins.spend("b", t0), 0) << "b starts again with a full budget";
}

TEST(ArmedStoreUnit, StatePersistsAndTokensAreBounded) {
  const auto dir = std::filesystem::temp_directory_path() / ("nidora-armed-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "relay.db").string();
  {
    // The scope closes the first store, so that the one opened below sees only what really reached
    // the file.
    ArmedStore s(path);
    // The epoch is counted in the file. After reopening it goes on with 3, so no start reuses an
    // epoch and new cursors lie above those given out before.
    EXPECT_EQ(s.next_epoch(), 1u);
    EXPECT_EQ(s.next_epoch(), 2u);
    // The token contains a quote and SQL text. It has to be stored as plain data and come back
    // letter for letter, with the table still there.
    s.set_armed("123456", true, "tok'; DROP TABLE room_armed; --", "android");
    // Five devices more than a room may hold, so the first five registrations have to make way.
    for (std::size_t i = 0; i < ArmedStore::kMaxDevicesPerRoom + 5; ++i)
      s.set_armed("654321", true, "t" + std::to_string(i), "ios");
  }
  ArmedStore s(path);
  EXPECT_EQ(s.next_epoch(), 3u);
  EXPECT_TRUE(s.armed("123456"));
  EXPECT_FALSE(s.armed("000000"));
  ASSERT_EQ(s.devices("123456").size(), 1u);
  EXPECT_EQ(s.devices("123456")[0].token, "tok'; DROP TABLE room_armed; --");
  const auto devices = s.devices("654321");
  EXPECT_EQ(devices.size(), ArmedStore::kMaxDevicesPerRoom);
  EXPECT_EQ(devices.back().token, "t" + std::to_string(ArmedStore::kMaxDevicesPerRoom + 4)) << "newest kept";
  // An empty token changes the armed state without naming a device.
  s.set_armed("123456", false, "", "");
  EXPECT_FALSE(s.armed("123456"));
  EXPECT_EQ(s.devices("123456").size(), 1u) << "disarming keeps the registration";
  std::filesystem::remove_all(dir);
}

// Both homes of the armed state on a clock the test moves: this process's SQLite file, and Redis.
class ArmedStateUnit : public ::testing::TestWithParam<std::string> {
 protected:
  // Either store gets the same clock_, so adding to now_ ages its rooms at once. The tests see
  // only the ArmedState interface and hold both stores to the same rules.
  void SetUp() override {
    if (GetParam() == "sqlite") {
      sqlite_ = std::make_unique<ArmedStore>(dir_.path() + "/relay.db", clock_);
      state_ = std::make_unique<SqliteArmedState>(*sqlite_);
      return;
    }
    redis_server_ = std::make_unique<relaytest::RedisServer>();
    redis_ = std::make_unique<RedisClient>(io_.get_executor(), *parse_redis_url(redis_server_->url()), RedisSettings{},
                                           "commands");
    // The connection is made by handlers on io_, and no other thread runs that loop. The test has
    // to drive it one handler at a time until the client is connected, before a command is sent.
    redis_->start();
    while (!redis_->connected()) io_.run_one();
    state_ = std::make_unique<RedisArmedState>(io_.get_executor(), *redis_, "nidora:", clock_);
  }
  void TearDown() override {
    if (redis_) redis_->stop();
  }

  // Runs the loop until the coroutine has ended, then returns its value or throws its exception
  // into the calling test. After a failure the value passed to the handler is a mere placeholder,
  // which is why it is stored only when there is no exception.
  template <typename T>
  T await(boost::asio::awaitable<T> task) {
    std::optional<T> result;
    std::exception_ptr failure;
    boost::asio::co_spawn(io_, std::move(task), [&](std::exception_ptr e, T value) {
      failure = e;
      if (!e) result = std::move(value);
    });
    while (!result && !failure) io_.run_one();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
  void arm(const std::string& room, bool armed, const std::string& token = "") {
    bool done = false;
    boost::asio::co_spawn(io_, state_->set_armed(room, armed, token, "android"), [&](std::exception_ptr e) {
      // An exception thrown in the handler leaves io_.run_one() below and so reaches the test. A
      // coroutine without a result passes the handler nothing but this pointer.
      if (e) std::rethrow_exception(e);
      done = true;
    });
    while (!done) io_.run_one();
  }
  std::vector<std::string> tokens(const std::string& room) {
    std::vector<std::string> out;
    for (const DeviceRegistration& d : await(state_->devices(room))) out.push_back(d.token);
    return out;
  }

  // Members are destroyed from the last to the first, so the order below matters: state_ goes
  // before the store or client it refers to, the client before its server and the loop it runs on,
  // and the folder after the database inside it.
  TempFolder dir_{"armed-state"};
  std::int64_t now_ = 1'000'000;
  ArmedStore::UnixClock clock_ = [this] { return now_; };
  boost::asio::io_context io_;
  // run_one() waits for the next handler instead of finding the loop out of work.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> busy_ = boost::asio::make_work_guard(io_);
  std::unique_ptr<ArmedStore> sqlite_;
  std::unique_ptr<relaytest::RedisServer> redis_server_;
  std::unique_ptr<RedisClient> redis_;
  std::unique_ptr<ArmedState> state_;
};

TEST_P(ArmedStateUnit, RoomsUnusedPastTheRetentionGoWithTheirRegistrations) {
  arm("111111", true, "token-a");
  arm("222222", true, "token-b");
  arm("333333", false);
  EXPECT_FALSE(await(state_->armed("999999")));  // asked about, never armed
  now_ += 50;
  EXPECT_TRUE(await(state_->armed("222222"))) << "asking is a use";
  // 100 s have now passed since the arming, more than the 60 s allowed. 222222 was asked about
  // only 50 s ago and stays.
  now_ += 50;
  EXPECT_EQ(await(state_->prune(60s)), 2u) << "111111 and 333333; nothing kept for 999999";
  EXPECT_FALSE(await(state_->armed("111111")));
  EXPECT_TRUE(tokens("111111").empty());
  EXPECT_TRUE(await(state_->armed("222222")));
  EXPECT_EQ(tokens("222222"), std::vector<std::string>{"token-b"});
  // The questions asked since the last round, one of them about the pruned 111111, must not have
  // left anything that could be pruned now.
  EXPECT_EQ(await(state_->prune(60s)), 0u);

  // A pruned room starts again from nothing.
  arm("111111", true, "token-c");
  EXPECT_TRUE(await(state_->armed("111111")));
  // Only the new token may appear. If token-a came back, the first prune would have removed the
  // room but not its registrations.
  EXPECT_EQ(tokens("111111"), std::vector<std::string>{"token-c"});
}

TEST_P(ArmedStateUnit, ARoundPrunesOneBatchTheLongestUnusedFirst) {
  // The loop makes kPruneBatch + 1 rooms numbered from 100000, and this one takes the next number,
  // so there are two more rooms than one round may remove.
  const std::string newest = std::to_string(100000 + ArmedStore::kPruneBatch + 1);
  for (std::size_t i = 0; i < ArmedStore::kPruneBatch + 1; ++i) {
    arm(std::to_string(100000 + i), true);
    // Each room gets its own time of last use, which leaves no ties and makes clear which ones are
    // the longest unused.
    ++now_;
  }
  arm(newest, true, "token-newest");
  now_ += 3600;
  // All rooms are past 60 s by now, yet one round stops at its batch. The last room of the loop
  // and the newest one remain, and they are the two that the next round removes.
  EXPECT_EQ(await(state_->prune(60s)), ArmedStore::kPruneBatch);
  EXPECT_EQ(tokens(newest), std::vector<std::string>{"token-newest"}) << "left for the next round";
  EXPECT_EQ(await(state_->prune(60s)), 2u);
  EXPECT_TRUE(tokens(newest).empty());
}

// The parameter chooses the store in SetUp() and also names the test, so a failure shows "sqlite"
// or "redis" and not an index.
INSTANTIATE_TEST_SUITE_P(Stores, ArmedStateUnit, ::testing::Values("sqlite", "redis"),
                         [](const auto& info) { return info.param; });

}  // namespace
