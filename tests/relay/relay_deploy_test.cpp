// Running the relay as deployed: HTTPS, options from a config file, refused options, and the
// alert hand-off to the push sender.

#include "relay_harness.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include <sys/wait.h>

using namespace relaytest;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// mkdtemp rewrites the trailing X characters in place, so the template has to be a writable array
// and not a string literal. The directory is created under a fresh name, and each test removes its
// own at the end.
std::string temp_dir() {
  char tmpl[] = "/tmp/nidora-relay-deploy-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// Checks both sides of the deployment's TLS setup: a client that verifies the certificate gets a
// normal JSON answer, and certificate and key files that cannot work together stop the relay from
// starting.
TEST(Deploy, ServesHttpsWithTheGivenCertificate) {
  const std::string dir = temp_dir();
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + dir +
                          "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
  // The key and the self-signed certificate must exist before the relay starts, because their
  // paths are passed on its command line.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make a test certificate";
  RelayProcess relay{{"--tls-cert", dir + "/cert.pem", "--tls-key", dir + "/key.pem"}};

  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  // The certificate is self-signed, so it doubles as its own trust anchor.
  tls.load_verify_file(dir + "/cert.pem");
  // Without verify_peer the handshake would succeed with whatever certificate the relay showed,
  // and the test would prove nothing about the given one.
  tls.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  // The order matters: TCP connects on the lowest layer, then TLS is negotiated over it, and only
  // then is HTTP written through the encrypted stream.
  beast::get_lowest_layer(stream).connect(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), relay.port()));
  stream.handshake(asio::ssl::stream_base::client);
  http::request<http::string_body> req{http::verb::post, HttpClient::endpoint(), 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/json");
  req.body() = R"({"action":"get_armed","roomId":"123456"})";
  // Sets Content-Length from the body, so it has to come after the body is assigned.
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(json::parse(res.body()), json({{"ok", true}, {"armed", false}}));

  // A key that does not belong to the certificate is refused at start.
  const std::string other = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=other -keyout " + dir +
                            "/other-key.pem -out " + dir + "/other-cert.pem >/dev/null 2>&1";
  // Makes a second, unrelated pair. Both files are valid on their own, so the refusal that follows
  // can only come from certificate and key not matching.
  ASSERT_EQ(std::system(other.c_str()), 0);
  EXPECT_ANY_THROW(RelayProcess({"--tls-cert", dir + "/cert.pem", "--tls-key", dir + "/other-key.pem"}));
  EXPECT_ANY_THROW(RelayProcess({"--tls-cert", dir + "/missing.pem", "--tls-key", dir + "/key.pem"}));

  // Plain HTTP on the TLS port gets no answer.
  HttpClient plain(relay.port());
  EXPECT_ANY_THROW(plain.request("GET", HttpClient::endpoint()));
  std::filesystem::remove_all(dir);
}

// Binary mode and stream buffer iterators keep every byte, whitespace included, so two results can
// be compared to tell whether a file changed. A file that cannot be opened gives an empty string,
// not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the exit code of the certificate command, or -1 when it did not exit normally, for
// example when a signal ended it. The single quotes keep an empty address as an argument of its
// own and stop the shell from splitting or interpreting the others.
int run_lan_certificate(const std::string& dir, const std::string& address) {
  const std::string cmd = std::string(NIDORA_LAN_CERTIFICATE) + " '" + dir + "' '" + address + "' >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pipeline's status is that of grep. openssl prints "does match" or "does NOT match", so the
// search text is found only in the positive answer.
bool certificate_names(const std::string& cert, const std::string& address) {
  const std::string cmd = "openssl x509 -in '" + cert + "' -noout -checkip '" + address + "' | grep -q 'does match'";
  return std::system(cmd.c_str()) == 0;
}

TEST(Deploy, TheLanCertificateIsMadeOnceForItsAddressAndServesTheAppOverVerifiedHttps) {
  const std::string dir = temp_dir();
  // This subdirectory does not exist yet; the command is expected to create it along with the
  // files.
  const std::string tls = dir + "/tls";
  const std::string cert = tls + "/lan-cert.pem", key = tls + "/lan-key.pem";
  ASSERT_EQ(run_lan_certificate(tls, "127.0.0.1"), 0);
  EXPECT_TRUE(certificate_names(cert, "127.0.0.1"));
  // Masking with perms::all leaves the nine ordinary permission bits, which must be exactly 0600:
  // read and write for the owner, nothing for group or others.
  EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
      << "only its owner may read the key";

  // Once: browsers that accepted it are not asked again.
  const std::string first = slurp(cert);
  ASSERT_EQ(run_lan_certificate(tls, "127.0.0.1"), 0);
  EXPECT_EQ(slurp(cert), first);
  // A new address (the machine moved networks) gets a new certificate naming it.
  ASSERT_EQ(run_lan_certificate(tls, "127.0.0.2"), 0);
  EXPECT_NE(slurp(cert), first);
  EXPECT_TRUE(certificate_names(cert, "127.0.0.2"));
  EXPECT_TRUE(certificate_names(cert, "127.0.0.1"));
  // Only an IP address: anything else could add names to the certificate.
  const std::string second = slurp(cert);
  for (const char* bad : {"127.0.0.1,DNS:bank.example", "phone.local", "", "1.2.3.4/DNS:x"}) {
    SCOPED_TRACE(bad);
    // Exit code 2 is the refusal itself, which sets it apart from success (0) and from a command
    // that did not exit normally (-1).
    EXPECT_EQ(run_lan_certificate(tls, bad), 2);
  }
  // A refused address must leave the existing certificate untouched, byte for byte.
  EXPECT_EQ(slurp(cert), second);

  // The relay with it: the app over HTTPS that a client checking the certificate accepts.
  TempWebRoot site;
  site.write("index.html", "<!doctype html><title>lan</title>");
  RelayProcess relay{{"--tls-cert", cert, "--tls-key", key, "--web-root", site.root()}};
  const std::string out = dir + "/page.html";
  // --cacert makes curl verify against this certificate, and --fail turns an HTTP error status
  // into a nonzero exit, so an error page cannot pass for the site.
  const std::string fetch = "curl -sS --fail --max-time 20 --cacert '" + cert + "' -o '" + out + "' https://127.0.0.1:" +
                            std::to_string(relay.port()) + "/";
  ASSERT_EQ(std::system(fetch.c_str()), 0);
  EXPECT_EQ(slurp(out), "<!doctype html><title>lan</title>");
  std::filesystem::remove_all(dir);
}

// The name becomes both the file prefix and the certificate's common name, which is what
// handshake() returns; that is how tests tell which certificate is being served. It returns void
// because ASSERT_ macros need that, and a failure leaves only this helper.
void make_certificate(const std::string& dir, const std::string& name) {
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=" + name + " -keyout " + dir +
                          "/" + name + "-key.pem -out " + dir + "/" + name + "-cert.pem >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make a test certificate";
}

// Handshakes with the relay offering only `ciphers` (TLS 1.2 at most when given) and returns the
// common name the relay's certificate shows, or throws when the handshake fails.
std::string handshake(std::uint16_t port, const std::string& ciphers = "") {
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  if (!ciphers.empty()) {
    // The cipher list governs TLS 1.2 and older only. Without this cap both sides could settle on
    // TLS 1.3, whose suites are set separately, and the handshake would succeed whatever `ciphers`
    // says.
    SSL_CTX_set_max_proto_version(tls.native_handle(), TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(tls.native_handle(), ciphers.c_str());
  }
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  beast::get_lowest_layer(stream).connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // No verify mode is set here, so a self-signed certificate does not end the handshake. Callers
  // judge the certificate by the returned name instead.
  stream.handshake(asio::ssl::stream_base::client);
  // The get1 form hands over a reference of its own, which X509_free below must release.
  X509* cert = SSL_get1_peer_certificate(stream.native_handle());
  char name[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
  X509_free(cert);
  return name;
}

TEST(Deploy, TlsKeyExchangeIsAlwaysEphemeral) {
  const std::string dir = temp_dir();
  make_certificate(dir, "relay");
  RelayProcess relay{{"--tls-cert", dir + "/relay-cert.pem", "--tls-key", dir + "/relay-key.pem"}};
  EXPECT_EQ(handshake(relay.port()), "relay");
  EXPECT_EQ(handshake(relay.port(), "ECDHE-RSA-AES128-GCM-SHA256"), "relay");
  EXPECT_EQ(handshake(relay.port(), "ECDHE-RSA-CHACHA20-POLY1305"), "relay");
  // These suites use plain RSA key exchange, where the certificate's own key protects the session
  // secret. The relay's key is RSA, so the key type is not what rules them out; the suites must be
  // refused as such.
  for (const char* without_forward_secrecy : {"AES128-GCM-SHA256", "AES256-SHA256", "AES128-SHA"}) {
    SCOPED_TRACE(without_forward_secrecy);
    EXPECT_ANY_THROW(handshake(relay.port(), without_forward_secrecy));
  }
  std::filesystem::remove_all(dir);
}

TEST(Deploy, SighupReloadsTheCertificateAndKeepsTheOldOneWhenTheNewOneIsBroken) {
  const std::string dir = temp_dir();
  // "first" and "second" are good pairs to switch between; "stranger" only lends a key that fits
  // neither certificate.
  for (const char* name : {"first", "second", "stranger"}) make_certificate(dir, name);
  std::filesystem::copy_file(dir + "/first-cert.pem", dir + "/cert.pem");
  std::filesystem::copy_file(dir + "/first-key.pem", dir + "/key.pem");
  RelayProcess relay{{"--tls-cert", dir + "/cert.pem", "--tls-key", dir + "/key.pem"}};
  EXPECT_EQ(handshake(relay.port()), "first");

  // Swaps the files under the paths the relay was started with, sends SIGHUP and waits for the
  // expected log event. Certificate and key are chosen separately so that a mismatched pair can be
  // installed.
  auto reload = [&](const char* cert, const char* key, const std::string& expected_event) {
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(dir + "/" + cert + "-cert.pem", dir + "/cert.pem", overwrite);
    std::filesystem::copy_file(dir + "/" + key + "-key.pem", dir + "/key.pem", overwrite);
    const auto count = [&] {
      const std::string log = relay.log();
      std::size_t n = 0;
      for (auto at = log.find(expected_event); at != std::string::npos; at = log.find(expected_event, at + 1)) ++n;
      return n;
    };
    // Counted before the signal, so an event already in the log is not mistaken for the answer to
    // this one.
    const auto before = count();
    relay.signal(SIGHUP);
    // The relay handles the signal in its own time, so the log is polled every 10 ms, for about 5
    // seconds at most.
    for (int i = 0; i < 500 && count() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(count(), before + 1) << relay.log();
  };
  reload("second", "second", R"("event":"tls_reloaded")");
  EXPECT_EQ(handshake(relay.port()), "second") << "a renewal needs no restart";
  reload("first", "stranger", R"("event":"tls_reload_failed")");
  // The answer must be "second", not "first": the certificate on disk is now "first", so serving
  // it would mean half of the broken pair had been taken over.
  EXPECT_EQ(handshake(relay.port()), "second") << "a broken pair leaves the last good one in use";
  std::filesystem::remove_all(dir);
}

TEST(Deploy, ConfigFileSetsTheTokenAndIsNeverLogged) {
  const std::string dir = temp_dir();
  {
    std::ofstream conf(dir + "/relay.conf");
    conf << "# deployment settings\ntoken = river-otter-2291\npoll-hold = 2\nguess-exempt-loopback = true\n";
  }
  RelayProcess relay{{"--config", dir + "/relay.conf"}};
  HttpClient client(relay.port());
  EXPECT_EQ(client.request("GET", HttpClient::endpoint("river-otter-2291")).status, 200u);
  EXPECT_EQ(client.request("GET", HttpClient::endpoint()).status, 403u) << "the default token is replaced";
  // The option is given in seconds and logged in milliseconds: poll-hold = 2 appears as 2000.
  EXPECT_NE(relay.log().find("\"poll_hold_ms\":2000"), std::string::npos);
  EXPECT_NE(relay.log().find("\"guess_exempt_loopback\":true"), std::string::npos);
  // Searching for just the beginning of the token also catches a shortened form of it in the log.
  EXPECT_EQ(relay.log().find("river-otter"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(Deploy, RefusesOptionsThatBreakClients) {
  // Each entry is a full argument list that must stop the relay at start. Some values are bad
  // alone, such as port 70000, above the 65535 maximum. Others fail only in combination: a 20 s
  // hold against a 10 s peer timeout, or a 23 s hold plus a 2 s Redis timeout, which makes 25 s.
  const std::vector<std::vector<std::string>> cases = {
      {"--poll-hold", "25"},  // clients give up at 25 s
      {"--poll-hold", "0"},
      {"--poll-hold-spread", "0.6"},
      {"--poll-hold-spread", "-0.1"},
      {"--trusted-proxy", "10.0.0.1/8"},  // trusting a network by mistake
      {"--poll-hold", "20", "--peer-timeout", "10"},
      {"--tls-cert", "/nonexistent.pem"},
      {"--token", ""},
      {"--port", "70000"},
      {"--no-such-flag"},
      {"--redis-url", "http://127.0.0.1:6379"},
      {"--redis-url", "redis://127.0.0.1:6379", "--poll-hold", "23", "--redis-timeout", "2"},  // past 24 s
  };
  for (const auto& args : cases) {
    // The size check covers entries with a lone flag, which have no second element to show.
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_ANY_THROW(RelayProcess{args});
  }
}

TEST(Deploy, OnlyMembersReportAlertsAndEachRoomIsRateLimited) {
  // The guess limit of 2 is deliberately lower than the four refused alerts sent below. If those
  // counted as guesses, the later ones would answer 429 instead of 403.
  RelayProcess relay{{"--alert-limit", "3", "--guess-limit", "2"}};
  // The request carries no peer id, so the source address is what links an alert to a device that
  // joined the room.
  auto alert = [&](const std::string& source, const std::string& room) {
    HttpClient client(relay.port(), source);
    return client.post({{"action", "motion_alert"}, {"roomId", room}, {"reason", "motion"}});
  };
  Peer station(relay.port(), "778001", "baby", "station01", "127.0.0.5");
  Peer viewer(relay.port(), "778001", "parent", "viewer0001", "127.0.0.6");
  ASSERT_EQ(station.join().status, 200u);
  ASSERT_EQ(viewer.join().status, 200u);

  // Anyone else, however many rooms it names, is refused alike (and never as a PIN guess).
  for (const char* room : {"778001", "778002", "778003", "778004"}) {
    SCOPED_TRACE(room);
    const auto refused = alert("127.0.0.7", room);
    EXPECT_EQ(refused.status, 403u);
    EXPECT_EQ(refused.parsed()["error"], "not_a_member");
  }
  // The room's own devices may, up to the room's budget.
  EXPECT_EQ(alert("127.0.0.5", "778001").status, 200u);
  EXPECT_EQ(alert("127.0.0.6", "778001").status, 200u);
  EXPECT_EQ(alert("127.0.0.5", "778001").status, 200u);
  // The station sent two alerts and the viewer one, which together use up the room's budget of 3.
  // The fourth is refused although neither device reached 3 alone.
  const auto limited = alert("127.0.0.5", "778001");
  EXPECT_EQ(limited.status, 429u);
  EXPECT_EQ(limited.parsed()["error"], "too_many_alerts");
  // 20 is 60 seconds divided by the alert limit of 3.
  EXPECT_EQ(limited.headers.at("retry-after"), "20");
  Peer other(relay.port(), "778009", "baby", "station02", "127.0.0.8");
  ASSERT_EQ(other.join().status, 200u);
  EXPECT_EQ(alert("127.0.0.8", "778009").status, 200u) << "another room has its own budget";
  // A device that left the room is a stranger again.
  ASSERT_EQ(other.hangup().status, 200u);
  // The room had used only one of its three alerts, so this 403 comes from lost membership and not
  // from the budget.
  EXPECT_EQ(alert("127.0.0.8", "778009").status, 403u);
}

TEST(Deploy, MotionAlertsOfArmedRoomsGoToThePushSenderWithoutTokens) {
  RelayProcess relay;
  HttpClient client(relay.port());
  Peer station(relay.port(), "777777", "baby", "station01");
  ASSERT_EQ(station.join().status, 200u);
  const auto alert = [&] {
    return client.post({{"action", "motion_alert"}, {"roomId", "777777"}, {"reason", "sound"}, {"label", "Nursery"}})
        .parsed();
  };
  // Counts push events over the whole log so far. The number is cumulative, so a later check that
  // it is unchanged shows that nothing more was sent.
  auto push_lines = [&] {
    const std::string log = relay.log();
    const std::regex line(R"("event":"push")");
    return std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator());
  };

  EXPECT_EQ(alert(), json({{"ok", true}, {"armed", false}, {"pushed", 0}}));
  // Arming twice with different tokens must add the second device and not replace the first, which
  // is why the next alert reports two pushes.
  for (const char* token : {"fcm-SECRET-one", "fcm-SECRET-two"}) {
    ASSERT_EQ(client
                  .post({{"action", "set_armed"},
                         {"roomId", "777777"},
                         {"armed", true},
                         {"deviceToken", token},
                         {"platform", "android"}})
                  .parsed(),
              json({{"ok", true}, {"armed", true}}));
  }
  EXPECT_EQ(alert(), json({{"ok", true}, {"armed", true}, {"pushed", 2}}));
  EXPECT_EQ(push_lines(), 2);
  EXPECT_NE(relay.log().find(R"("reason":"sound","label":"Nursery")"), std::string::npos);
  // Both tokens contain SECRET, so this one search covers them even though pushes for both have
  // been logged.
  EXPECT_EQ(relay.log().find("SECRET"), std::string::npos);

  ASSERT_EQ(client.post({{"action", "set_armed"}, {"roomId", "777777"}, {"armed", false}}).status, 200u);
  EXPECT_EQ(alert(), json({{"ok", true}, {"armed", false}, {"pushed", 0}}));
  // Still the two from before: disarming stopped the pushes for the room, although both devices
  // had registered tokens.
  EXPECT_EQ(push_lines(), 2);
}

}  // namespace
