// Alerts delivered through the push service: a real relay process and a fake service on loopback.

#include "fake_push_service.hpp"
#include "fcm_push_sender.hpp"
#include "https_client.hpp"
#include "jwt_signer.hpp"
#include "relay_harness.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace relaytest;

namespace {

const std::string kRoom = "482913";

std::vector<std::string> push_args(const std::string& key_file, const std::string& endpoint, bool trust_ca = true) {
  std::vector<std::string> args = {"--guess-exempt-loopback", "--fcm-key-file", key_file, "--fcm-endpoint", endpoint,
                                   "--fcm-backoff", "0.05", "--fcm-backoff-max", "3", "--fcm-attempts", "3"};
  if (trust_ca) args.insert(args.end(), {"--fcm-ca-file", PushTestFiles::get().ca_cert});
  return args;
}

// The camera station that reports the alerts, present in the room as it is in real use.
std::unique_ptr<Peer> station_in_room(const RelayProcess& relay) {
  auto station = std::make_unique<Peer>(relay.port(), kRoom, "baby", "station-1");
  EXPECT_EQ(station->join().status, 200u);
  return station;
}

void arm(HttpClient& client, const std::string& device_token) {
  const auto r = client.post({{"action", "set_armed"},
                              {"roomId", kRoom},
                              {"armed", true},
                              {"deviceToken", device_token},
                              {"platform", "android"}});
  ASSERT_EQ(r.status, 200u) << r.body;
}

json alert(HttpClient& client, const std::string& reason, const std::string& label = "") {
  json body = {{"action", "motion_alert"}, {"roomId", kRoom}, {"reason", reason}};
  if (!label.empty()) body["label"] = label;
  const auto r = client.post(body);
  EXPECT_EQ(r.status, 200u) << r.body;
  return r.parsed();
}

// The relay's "push" log lines that report a delivery's end.
std::vector<json> push_results(const RelayProcess& relay) {
  std::vector<json> out;
  std::istringstream lines(relay.log());
  for (std::string line; std::getline(lines, line);) {
    const auto entry = json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("event", "") == "push" && entry.contains("result")) out.push_back(entry);
  }
  return out;
}

std::map<std::string, int> sends_per_token(const FakePushService& fake) {
  std::map<std::string, int> out;
  for (const auto& s : fake.sends()) ++out[s.device_token];
  return out;
}

void expect_no_secrets(const RelayProcess& relay, const FakePushService& fake, const std::vector<std::string>& devices) {
  const std::string log = relay.log();
  for (const auto& token : devices) EXPECT_EQ(log.find(token), std::string::npos) << "device token in the log";
  for (const auto& token : fake.issued_tokens()) EXPECT_EQ(log.find(token), std::string::npos) << "access token in the log";
  EXPECT_EQ(log.find("PRIVATE KEY"), std::string::npos);
  std::ifstream key(PushTestFiles::get().account_key);
  std::string line;
  std::getline(key, line);  // the PEM header
  std::getline(key, line);  // the first line of key material
  EXPECT_EQ(log.find(line.substr(0, 32)), std::string::npos) << "private key material in the log";
}

TEST(PushDelivery, EachDeviceGetsTheAlertAndTheAccessTokenIsKeptWhileValid) {
  const struct {
    int lifetime;
    int exchanges;  // for two alerts
  } cases[] = {{3600, 1}, {30, 2}};  // a token about to expire is not kept
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lifetime);
    FakePushService fake;
    fake.set_token_lifetime(c.lifetime);
    TempFolder dir("push-key");
    RelayProcess relay(push_args(fake.write_key_file(dir.path()), fake.base_url()));
    const auto station = station_in_room(relay);
    HttpClient client(relay.port());
    const std::vector<std::string> devices = {"device-token-alpha-7f3e9a", "device-token-beta-21c8d4"};
    for (const auto& d : devices) arm(client, d);

    EXPECT_EQ(alert(client, "motion", "Nursery").value("pushed", -1), 2);
    ASSERT_TRUE(fake.wait_for_sends(2));
    EXPECT_EQ(alert(client, "sound").value("pushed", -1), 2);
    ASSERT_TRUE(fake.wait_for_sends(4));
    ASSERT_TRUE(eventually([&] { return push_results(relay).size() == 4; })) << relay.log();

    const auto sends = fake.sends();
    std::multiset<std::string> tokens;
    for (std::size_t i = 0; i < sends.size(); ++i) {
      const auto& m = sends[i].message;
      tokens.insert(sends[i].device_token);
      const bool first = i < 2;
      json data = {{"type", "motion_alert"}, {"roomId", kRoom}, {"reason", first ? "motion" : "sound"}};
      if (first) data["label"] = "Nursery";
      EXPECT_EQ(m["data"], data);
      EXPECT_EQ(m["notification"]["title"], first ? "Nursery" : "Nidora");
      EXPECT_EQ(m["notification"]["body"], first ? "Motion detected" : "Sound detected");
      EXPECT_EQ(m["android"]["priority"], "HIGH");
    }
    EXPECT_EQ(tokens, (std::multiset<std::string>{devices[0], devices[0], devices[1], devices[1]}));
    EXPECT_EQ(fake.token_requests(), c.exchanges);
    EXPECT_EQ(fake.problems(), std::vector<std::string>{});
    for (const auto& r : push_results(relay)) {
      EXPECT_EQ(r["result"], "sent");
      EXPECT_EQ(r["attempts"], 1);
      EXPECT_EQ(r["device"].get<std::string>().size(), 8u);
    }
    expect_no_secrets(relay, fake, devices);
  }
}

TEST(PushDelivery, TokensTheServiceNoLongerKnowsAreDroppedFromTheRoom) {
  const std::string token_violation =
      R"({"error":{"code":400,"status":"INVALID_ARGUMENT","details":[)"
      R"({"@type":"type.googleapis.com/google.firebase.fcm.v1.FcmError","errorCode":"INVALID_ARGUMENT"},)"
      R"({"@type":"type.googleapis.com/google.rpc.BadRequest","fieldViolations":[{"field":"message.token"}]}]}})";
  const struct {
    const char* token;
    FakePushService::Reply reply;
    bool kept;
    const char* result;
  } cases[] = {
      {"tok-unregistered",
       {404, R"({"error":{"code":404,"status":"NOT_FOUND","details":[{"errorCode":"UNREGISTERED"}]}})", ""}, false,
       "dropped"},
      {"tok-malformed", {400, token_violation, ""}, false, "dropped"},
      // Not the token's fault: keeping it is safer than wiping a family's registrations.
      {"tok-bad-payload", {400, R"({"error":{"code":400,"status":"INVALID_ARGUMENT"}})", ""}, true, "failed"},
      {"tok-wrong-project", {404, R"({"error":{"code":404,"status":"NOT_FOUND"}})", ""}, true, "failed"},
      {"tok-sender-mismatch",
       {403, R"({"error":{"code":403,"status":"PERMISSION_DENIED","details":[{"errorCode":"SENDER_ID_MISMATCH"}]}})", ""},
       true, "failed"},
      {"tok-fine", {}, true, "sent"},
  };
  FakePushService fake;
  TempFolder dir("push-key");
  RelayProcess relay(push_args(fake.write_key_file(dir.path()), fake.base_url()));
  const auto station = station_in_room(relay);
  HttpClient client(relay.port());
  for (const auto& c : cases) {
    fake.script(c.token, {c.reply});
    arm(client, c.token);
  }
  const auto n = std::size(cases);
  EXPECT_EQ(alert(client, "motion").value("pushed", -1), static_cast<int>(n));
  ASSERT_TRUE(eventually([&] { return push_results(relay).size() == n; })) << relay.log();
  EXPECT_EQ(fake.sends().size(), n) << "none of these verdicts is tried again";
  const auto results = push_results(relay);
  std::size_t kept = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    kept += c.kept;
    const auto fingerprint = nidora::relay::token_fingerprint(c.token);
    const auto it = std::find_if(results.begin(), results.end(), [&](const json& r) { return r["device"] == fingerprint; });
    ASSERT_NE(it, results.end());
    EXPECT_EQ((*it)["result"], c.result);
  }

  EXPECT_EQ(alert(client, "motion").value("pushed", -1), static_cast<int>(kept));
  ASSERT_TRUE(fake.wait_for_sends(n + kept));
  const auto per_token = sends_per_token(fake);
  for (const auto& c : cases) EXPECT_EQ(per_token.at(c.token), c.kept ? 2 : 1) << c.token;
  EXPECT_EQ(fake.problems(), std::vector<std::string>{});
}

TEST(PushDelivery, BusyOrFailingServiceIsTriedAgainWithBackOff) {
  using Reply = FakePushService::Reply;
  const struct {
    const char* token;
    std::vector<Reply> replies;
    int sends;
    const char* result;
    const char* error;  // of a failure
  } cases[] = {
      {"tok-busy", {{429, "{}", "1"}}, 2, "sent", ""},
      {"tok-flaky", {{503, "{}", ""}}, 2, "sent", ""},
      {"tok-down", {{500, "{}", ""}, {500, "{}", ""}, {500, "{}", ""}}, 3, "failed", "http_error"},
      {"tok-later", {{429, "{}", "600"}}, 1, "failed", "retry_after_too_long"},
      // A refused access token is exchanged for a new one.
      {"tok-revoked", {{401, R"({"error":{"code":401,"status":"UNAUTHENTICATED"}})", ""}}, 2, "sent", ""},
  };
  FakePushService fake;
  TempFolder dir("push-key");
  RelayProcess relay(push_args(fake.write_key_file(dir.path()), fake.base_url()));
  const auto station = station_in_room(relay);
  HttpClient client(relay.port());
  for (const auto& c : cases) {
    fake.script(c.token, c.replies);
    arm(client, c.token);
  }
  EXPECT_EQ(alert(client, "motion").value("pushed", -1), static_cast<int>(std::size(cases)));
  ASSERT_TRUE(eventually([&] { return push_results(relay).size() == std::size(cases); })) << relay.log();

  const auto results = push_results(relay);
  const auto per_token = sends_per_token(fake);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(per_token.at(c.token), c.sends);
    const auto fingerprint = nidora::relay::token_fingerprint(c.token);
    const auto it = std::find_if(results.begin(), results.end(), [&](const json& r) { return r["device"] == fingerprint; });
    ASSERT_NE(it, results.end());
    EXPECT_EQ((*it)["result"], c.result);
    EXPECT_EQ((*it)["attempts"], c.sends);
    if (*c.error) {
      EXPECT_EQ((*it)["error"], c.error);
    }
  }
  // The service asked for a second's pause: the next try did not come sooner.
  std::vector<std::chrono::steady_clock::time_point> busy;
  for (const auto& s : fake.sends())
    if (s.device_token == "tok-busy") busy.push_back(s.at);
  ASSERT_EQ(busy.size(), 2u);
  EXPECT_GE(busy[1] - busy[0], std::chrono::milliseconds(1000));
  EXPECT_EQ(fake.token_requests(), 2) << "one exchange, and one more after the 401";
  EXPECT_EQ(fake.problems(), std::vector<std::string>{});
}

// Accepts connections (the kernel does, into the backlog) and never answers.
class BlackHole {
 public:
  BlackHole() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("black hole socket");
    port_ = ntohs(addr.sin_port);
  }
  ~BlackHole() { close(fd_); }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST(PushDelivery, AServiceThatNeverAnswersHoldsUpNoOtherRequest) {
  BlackHole hole;
  TempFolder dir("push-key");
  {
    FakePushService unused;  // only for a key file; its token endpoint is replaced below
    unused.write_key_file(dir.path());
  }
  auto args = push_args(dir.path() + "/service-account.json", hole.url());
  args.insert(args.end(), {"--fcm-token-uri", hole.url() + "/token", "--fcm-timeout", "60"});
  RelayProcess relay(args);
  const auto station = station_in_room(relay);
  HttpClient client(relay.port());
  arm(client, "tok-stuck");
  EXPECT_EQ(alert(client, "motion").value("pushed", -1), 1);

  // While that delivery waits on the silent service, the relay serves everyone else.
  Peer other_station(relay.port(), "715264", "baby", "station-2");
  Peer viewer(relay.port(), "715264", "parent", "viewer-1");
  ASSERT_EQ(other_station.join().status, 200u);
  ASSERT_EQ(viewer.join().status, 200u);
  ASSERT_EQ(viewer.send(viewer.message("offer", "station-2", {{"sdp", "v=0"}})).status, 200u);
  bool offered = false;
  for (int i = 0; i < 5 && !offered; ++i)
    for (const auto& m : other_station.poll(false)) offered |= m.value("type", "") == "offer";
  EXPECT_TRUE(offered);
  EXPECT_EQ(alert(client, "sound").value("pushed", -1), 1);
  EXPECT_TRUE(push_results(relay).empty()) << "the deliveries are still waiting: " << relay.log();
}

TEST(PushDelivery, AServiceThatNeverAnswersIsGivenUpAfterTheRequestTimeout) {
  BlackHole hole;
  TempFolder dir("push-key");
  {
    FakePushService unused;
    unused.write_key_file(dir.path());
  }
  auto args = push_args(dir.path() + "/service-account.json", hole.url());
  args.insert(args.end(), {"--fcm-token-uri", hole.url() + "/token", "--fcm-timeout", "0.3"});
  RelayProcess relay(args);
  const auto station = station_in_room(relay);
  HttpClient client(relay.port());
  arm(client, "tok-silent");
  EXPECT_EQ(alert(client, "motion").value("pushed", -1), 1);
  ASSERT_TRUE(eventually([&] { return push_results(relay).size() == 1; })) << relay.log();
  const auto result = push_results(relay)[0];
  EXPECT_EQ(result["result"], "failed");
  EXPECT_EQ(result["error"], "oauth_unreachable");
  EXPECT_EQ(result["attempts"], 3);
}

TEST(PushDelivery, AServiceWithAnUntrustedCertificateIsNotTalkedTo) {
  FakePushService fake;
  TempFolder dir("push-key");
  RelayProcess relay(push_args(fake.write_key_file(dir.path()), fake.base_url(), /*trust_ca=*/false));
  const auto station = station_in_room(relay);
  HttpClient client(relay.port());
  arm(client, "tok-untrusted");
  EXPECT_EQ(alert(client, "motion").value("pushed", -1), 1);
  ASSERT_TRUE(eventually([&] { return push_results(relay).size() == 1; })) << relay.log();
  EXPECT_EQ(push_results(relay)[0]["result"], "failed");
  EXPECT_EQ(push_results(relay)[0]["error"], "oauth_unreachable");
  EXPECT_EQ(fake.token_requests(), 0);
  EXPECT_TRUE(fake.sends().empty());
}

TEST(PushDelivery, AnUnusableKeyFileStopsTheStartWithoutQuotingIt) {
  const std::string secret = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC";
  const struct {
    const char* name;
    std::string content;  // empty: no file at all
    const char* why;
  } cases[] = {
      {"missing", "", "cannot read the service-account key file"},
      {"not json", "{\"private_key\": \"-----BEGIN PRIVATE KEY-----\\n" + secret + "\n", "not valid JSON"},
      {"no email", R"({"private_key":")" + secret + R"(","token_uri":"https://127.0.0.1:1/token"})", "missing client_email"},
      {"not a key",
       R"({"client_email":"a@b","private_key":")" + secret + R"(","token_uri":"https://127.0.0.1:1/token","project_id":"p"})",
       "not an RSA private key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir("push-key");
    const std::string path = dir.path() + "/key.json";
    if (!c.content.empty()) std::ofstream(path) << c.content;
    try {
      RelayProcess relay({"--fcm-key-file", path});
      ADD_FAILURE() << "the relay started";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.why), std::string::npos) << what;
      EXPECT_EQ(what.find(secret), std::string::npos) << "key material in the log";
    }
  }
}

TEST(ArmedRetention, ARoomNobodyUsesLosesItsArmedStateAndRegistrations) {
  RelayProcess relay({"--guess-exempt-loopback", "--armed-retention", "1"});
  HttpClient client(relay.port());
  arm(client, "device-token-1");
  ASSERT_TRUE(eventually([&] { return relay.log().find("\"event\":\"armed_pruned\"") != std::string::npos; }))
      << relay.log();
  EXPECT_EQ(client.post({{"action", "get_armed"}, {"roomId", kRoom}}).parsed()["armed"], false);
  const auto station = station_in_room(relay);
  EXPECT_EQ(alert(client, "motion"), json({{"ok", true}, {"armed", false}, {"pushed", 0}}));
}

TEST(PushPieces, HttpsUrls) {
  const struct {
    const char* url;
    const char* host;
    const char* port;
    const char* target;
  } good[] = {
      {"https://fcm.googleapis.com", "fcm.googleapis.com", "443", "/"},
      {"https://127.0.0.1:8443/v1/x:send", "127.0.0.1", "8443", "/v1/x:send"},
      {"https://[::1]:9/token?a=b", "::1", "9", "/token?a=b"},
  };
  for (const auto& c : good) {
    const auto u = nidora::relay::parse_https_url(c.url);
    EXPECT_EQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.port, c.port) << c.url;
    EXPECT_EQ(u.target, c.target) << c.url;
  }
  for (const char* bad : {"http://fcm.googleapis.com", "https://", "https://host:0/", "https://host:65536",
                          "https://host:x/", "https://user:pw@host/", "https://[::1/"})
    EXPECT_THROW(nidora::relay::parse_https_url(bad), std::invalid_argument) << bad;
}

TEST(PushPieces, Base64UrlWithoutPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xfb\xff", "-_8"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(nidora::relay::base64url(in), out);
}

}  // namespace
