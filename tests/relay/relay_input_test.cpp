// Bad input gets a clear JSON error and changes nothing; oversized, slow and half-open
// requests are cut off; the token is checked and never echoed or logged.

#include "relay_harness.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>
#include <thread>

using namespace relaytest;

namespace {

// Each TEST_F gets a new fixture, and with it its own relay process and data folder, so rooms,
// armed state and logs never carry over between tests. The tests send requests through HttpClient
// when the parsed answer matters, and through raw_exchange when the exact bytes or the closing of
// the connection do. Most pair a refusal with a check that good requests still work or that
// nothing leaked. The InputDeadlines tests further down start their own relay instead, because
// each needs different limits.
class Input : public ::testing::Test {
 protected:
  // Long body/write deadline, short idle deadline: a relay waiting for a body it already
  // refused would show up as no answer at all.
  RelayProcess relay{{"--request-timeout", "60", "--idle-timeout", "1", "--header-timeout", "1"}};
};

// Builds the body as text, so a case can hold values a typed builder would not produce. `extra` is
// pasted in after the last field and must start with a comma: member("send",
// R"(,"message":"hello")") ends in ..."fromPeerId":"viewer0001","message":"hello"}. The defaults
// describe the viewer exactly as it joined; passing "baby" makes the same id claim another role.
std::string member(const std::string& action, const std::string& extra = "", const std::string& role = "parent") {
  return R"({"action":")" + action + R"(","roomId":"123456","fromRole":")" + role +
         R"(","fromPeerId":"viewer0001")" + extra + "}";
}

// Both peers join before the bad requests are sent: the role cases need a member whose recorded
// role they contradict, and the final polls need someone to receive anything that slipped through.
TEST_F(Input, BadBodiesGetAClearErrorAndChangeNothing) {
  Peer station(relay.port(), "123456", "baby", "station01");
  Peer viewer(relay.port(), "123456", "parent", "viewer0001");
  ASSERT_EQ(station.join().status, 200u);
  ASSERT_EQ(viewer.join().status, 200u);
  // Reads away the ready messages from the joins and moves both cursors on, so the empty polls
  // after the loop speak only about the bad requests.
  station.poll(false);
  viewer.poll(false);

  struct Case {
    std::string body;
    std::string error;
  };
  // Well-formed JSON, 200 arrays deep. Its top level is not an object either, so expecting
  // "too_deep" also fixes which of the two errors wins.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // Bodies built by member() are right apart from what `extra` or `role` changes, so the error
  // code names that one thing. Where the request and its message both say "baby" they agree with
  // each other, and only the role the viewer joined with can expose them.
  const Case cases[] = {
      {"this is not json", "malformed_json"},
      {R"({"action":"join",)", "malformed_json"},
      {"", "malformed_json"},
      {"[1,2,3]", "not_an_object"},
      {R"("join")", "not_an_object"},
      {"{}", "missing_action"},
      {R"({"action":7})", "wrong_type"},
      {R"({"action":"dance"})", "unknown_action"},
      {R"({"action":"join","roomId":123456,"fromRole":"parent","fromPeerId":"viewer0001"})", "wrong_type"},
      {R"({"action":"join","roomId":"12345","fromRole":"parent","fromPeerId":"viewer0001"})", "bad_room"},
      {R"({"action":"join","roomId":"1234567","fromRole":"parent","fromPeerId":"viewer0001"})", "bad_room"},
      {R"({"action":"join","roomId":"12a456","fromRole":"parent","fromPeerId":"viewer0001"})", "bad_room"},
      {R"({"action":"join","roomId":" 23456","fromRole":"parent","fromPeerId":"viewer0001"})", "bad_room"},
      {R"({"action":"join","fromRole":"parent","fromPeerId":"viewer0001"})", "missing_field"},
      {R"({"action":"join","roomId":"123456","fromRole":"cat","fromPeerId":"viewer0001"})", "bad_role"},
      {R"({"action":"join","roomId":"123456","fromRole":"parent"})", "missing_field"},
      {R"({"action":"join","roomId":"123456","fromRole":"parent","fromPeerId":42})", "wrong_type"},
      {R"({"action":"join","roomId":"123456","fromRole":"parent","fromPeerId":"a b"})", "bad_peer_id"},
      {member("send"), "missing_field"},
      {member("send", R"(,"message":"hello")"), "wrong_type"},
      {member("send", R"(,"message":{"roomId":"123456"})"), "wrong_type"},
      {member("send", R"(,"message":{"type":"torch","fromPeerId":"station01"})"), "sender_mismatch"},
      {member("send", R"(,"message":{"type":"torch","roomId":"654321"})"), "room_mismatch"},
      // Receivers trust fromRole: the viewer may neither claim the station's role in its message
      // nor take it on in its requests.
      {member("send", R"(,"message":{"type":"torch","fromRole":"baby"})"), "role_mismatch"},
      {member("send", R"(,"message":{"type":"torch","fromRole":7})"), "role_mismatch"},
      {member("send", R"(,"message":{"type":"torch"})", "baby"), "role_mismatch"},
      {member("send", R"(,"message":{"type":"torch","fromRole":"baby"})", "baby"), "role_mismatch"},
      {member("join", "", "baby"), "role_mismatch"},
      {member("poll", R"(,"since":0,"wait":0)", "baby"), "role_mismatch"},
      {member("hangup", "", "baby"), "role_mismatch"},
      {member("hangup", R"(,"toPeerId":"station01")", "baby"), "role_mismatch"},
      {member("send", R"(,"toPeerId":"station01","message":{"type":"torch","toPeerId":"viewer0002"})"),
       "addressee_mismatch"},
      {member("send", R"(,"toPeerId":5,"message":{"type":"torch"})"), "wrong_type"},
      {member("poll", R"(,"since":"5","wait":1)"), "wrong_type"},
      {member("poll", R"(,"since":-1,"wait":1)"), "bad_since"},
      {member("poll", R"(,"since":0,"wait":"yes")"), "wrong_type"},
      {member("hangup", R"(,"toPeerId":["x"])"), "wrong_type"},
      {R"({"action":"set_armed","roomId":"123456","armed":"yes"})", "wrong_type"},
      {R"({"action":"set_armed","roomId":"123456"})", "missing_field"},
      {R"({"action":"set_armed","roomId":"123456","armed":true,"deviceToken":7})", "wrong_type"},
      {R"({"action":"get_armed","roomId":"abcdef"})", "bad_room"},
      {R"({"action":"motion_alert","roomId":"123456","reason":"smoke"})", "bad_reason"},
      {R"({"action":"motion_alert","roomId":"123456","reason":"motion","label":false})", "wrong_type"},
      {deep, "too_deep"},
  };
  HttpClient client(relay.port());
  for (const auto& c : cases) {
    // Names the failing case in the test output, cut to 120 characters because the deeply nested
    // body is 400 long.
    SCOPED_TRACE(c.body.substr(0, 120));
    const auto r = client.request("POST", HttpClient::endpoint(), c.body);
    EXPECT_EQ(r.status, 400u);
    const json body = r.parsed();
    // Stops here when the answer is not an object, since looking up a key in any other kind of
    // JSON value throws and would hide the body printed here.
    ASSERT_TRUE(body.is_object()) << r.body;
    EXPECT_EQ(body["ok"], false);
    EXPECT_EQ(body["error"], c.error);
    EXPECT_TRUE(body["message"].is_string());
  }
  // None of it reached the room or the armed state.
  EXPECT_TRUE(station.poll(false).empty());
  EXPECT_TRUE(viewer.poll(false).empty());
  // One refused set_armed had a valid "armed":true next to a bad deviceToken. Still reading false
  // shows that such a request is checked whole before any of it is applied.
  EXPECT_EQ(client.post({{"action", "get_armed"}, {"roomId", "123456"}}).parsed()["armed"], false);
  // The viewer is still a member, as a viewer.
  ASSERT_EQ(station.send(station.message("torch", "", {{"active", true}})).status, 200u);
  // The refused hang-ups carried the viewer's own id. Had one been carried out, the viewer would
  // have left the room and this broadcast would not reach it.
  EXPECT_EQ(viewer.poll(false).size(), 1u);
  // Sent as "parent": if one of the "baby" requests had replaced the viewer's recorded role, this
  // would now be the mismatch and be refused.
  ASSERT_EQ(viewer.send(viewer.message("torch", station.id(), {{"active", true}}), station.id()).status, 200u);
  const auto got = station.poll(false);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["fromRole"], "parent");
}

TEST_F(Input, OversizedBodiesAreRefused) {
  // 70 * 1024 = 71680 bytes of padding inside otherwise valid JSON, so size is the only reason to
  // refuse it.
  const std::string big = R"({"action":"get_armed","roomId":"123456","pad":")" + std::string(70 * 1024, 'x') + "\"}";
  HttpClient client(relay.port());
  const auto r = client.request("POST", HttpClient::endpoint(), big);
  EXPECT_EQ(r.status, 413u);
  EXPECT_EQ(r.parsed()["error"], "too_large");

  // A declared length above the limit is answered at once, without waiting for the body.
  const auto declared = raw_exchange(relay.port(), "POST " + HttpClient::endpoint() +
                                                       " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                                       "Content-Length: 100000000\r\n\r\n{");
  // rfind(prefix, 0) can match only at position 0, which makes it a "starts with" test. Only one
  // byte of the declared body was sent, and the 60 s request deadline is longer than the 15 s
  // raw_exchange waits, so the answer has to come from the header alone.
  EXPECT_EQ(declared.data.rfind("HTTP/1.1 413", 0), 0u) << declared.data;
  EXPECT_TRUE(declared.closed_by_relay);

  // Chunked bodies are held to the same limit.
  std::string chunked = "POST " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  // 0x400 is 1024, so the 80 chunks add up to 81920 bytes, more than the padding refused above.
  // The closing zero chunk is never sent: the relay must count as it reads, not when the body is
  // complete.
  for (int i = 0; i < 80; ++i) chunked += "400\r\n" + std::string(1024, ' ') + "\r\n";
  const auto chunks = raw_exchange(relay.port(), chunked);
  EXPECT_EQ(chunks.data.rfind("HTTP/1.1 413", 0), 0u) << chunks.data.substr(0, 200);
}

TEST_F(Input, AChunkLineThatNeverEndsIsRefusedOnceTheReadBufferIsFull) {
  // A chunk size followed by an extension that never reaches its line end: the relay would
  // otherwise keep every byte until the request deadline (60 s here).
  const std::string head = "POST " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The chunk declares a single byte of data, so the body limit cannot be what stops this; the 256
  // KiB are all framing. That is why a 400 is expected here and not a 413.
  const auto r = raw_exchange(relay.port(), head + "1;" + std::string(256 * 1024, 'a'));
  EXPECT_EQ(r.data.rfind("HTTP/1.1 400", 0), 0u) << r.data.substr(0, 200);
  EXPECT_NE(r.data.find("bad_http"), std::string::npos);
  EXPECT_TRUE(r.closed_by_relay);
}

TEST_F(Input, AmbiguousHeadersAreRefused) {
  const std::string get = "GET " + HttpClient::endpoint();
  const std::string body = R"({"action":"get_armed","roomId":"123456"})";
  char size[16];
  // Chunk sizes are written in hexadecimal: the 40-byte body gives "28".
  std::snprintf(size, sizeof size, "%zx", body.size());
  // One data chunk and the closing zero chunk, correctly framed. The accepted request at the end
  // of the test sends the same bytes, so the refusals can only come from the headers.
  const std::string chunked = std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
  struct Case {
    const char* name;
    std::string request;
  };
  const Case cases[] = {
      {"HTTP/1.1 without Host", get + " HTTP/1.1\r\n\r\n"},
      {"two Host headers", get + " HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n"},
      {"a folded header", get + " HTTP/1.1\r\nHost: a\r\nX-Note: one\r\n two\r\n\r\n"},
      {"a header folded with a tab", get + " HTTP/1.1\r\nHost: a\r\nX-Note: one\r\n\ttwo\r\n\r\n"},
      // Read as "no body" here, a proxy could take the chunks for the body or the next request.
      {"chunked, identity",
       "POST " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, identity\r\n\r\n" + chunked},
      {"identity, chunked",
       "POST " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: identity, chunked\r\n\r\n" + chunked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = raw_exchange(relay.port(), c.request);
    EXPECT_EQ(r.data.rfind("HTTP/1.1 400", 0), 0u) << r.data.substr(0, 200);
    EXPECT_NE(r.data.find(R"("error":"bad_http")"), std::string::npos);
    // The first and last occurrence being at the same place means the header is not there twice. A
    // relay that went on to read the chunks as another request would add a second answer and move
    // the last one.
    EXPECT_EQ(r.data.find("Server: nidora-relay"), r.data.rfind("Server: nidora-relay"))
        << "one answer, nothing read as a next request";
    EXPECT_TRUE(r.closed_by_relay);
  }
  // The plain forms are served.
  EXPECT_EQ(raw_exchange(relay.port(), get + " HTTP/1.0\r\n\r\n").data.rfind("HTTP/1.0 200", 0), 0u);
  // Transfer coding names are case-insensitive, so "Chunked" has to work. With Connection: close,
  // raw_exchange returns after the answer and not only at the idle deadline.
  const auto fine = raw_exchange(relay.port(), "POST " + HttpClient::endpoint() +
                                                   " HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: Chunked\r\n"
                                                   "Connection: close\r\n\r\n" + chunked);
  EXPECT_EQ(fine.data.rfind("HTTP/1.1 200", 0), 0u) << fine.data;
}

TEST_F(Input, WrongOrMissingTokenIsForbiddenAndNeverEchoedOrLogged) {
  HttpClient client(relay.port());
  // Distinctive text, so finding it in an answer or in the log can only mean that the request was
  // repeated there.
  const std::string guess = "guessedtoken-abc123";
  struct Case {
    std::string method, target;
  };
  // Besides absent and wrong tokens: the right value under another parameter name, the right value
  // with one character added, and only its first five characters. The comparison has to cover the
  // whole token, neither a prefix nor a longer string.
  const Case cases[] = {
      {"GET", "/signal.php"},
      {"GET", "/signal.php?token=" + guess},
      {"POST", "/signal.php?token=" + guess},
      {"POST", "/signal.php?tok=" + kToken},
      {"POST", "/signal.php?token=" + kToken + "x"},
      {"POST", "/signal.php?token=" + kToken.substr(0, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // The POST body would be accepted with a good token, so the 403 depends on the token alone.
    const auto r = client.request(c.method, c.target, c.method == "POST" ? R"({"action":"get_armed","roomId":"123456"})" : "");
    EXPECT_EQ(r.status, 403u);
    EXPECT_EQ(r.parsed()["error"], "forbidden");
    EXPECT_EQ(r.body.find(guess), std::string::npos);
    // Covers the cases that do not contain `guess`, such as the lengthened and the shortened
    // token.
    EXPECT_EQ(r.body.find("token="), std::string::npos);
  }
  // A percent-encoded token is the same token.
  EXPECT_EQ(client.request("GET", "/signal.php?x=1&token=lantern%6Doss4817").status, 200u);

  // Read after the last request, so the refused requests and the accepted one have all been made
  // by then.
  const std::string log = relay.log();
  EXPECT_EQ(log.find(kToken), std::string::npos);
  EXPECT_EQ(log.find(guess), std::string::npos);
}

TEST_F(Input, SlowAndHalfOpenClientsAreCutOff) {
  // Idle deadline (1 s here): a header that never completes.
  const auto slow_header = raw_exchange(relay.port(), "POST " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: x\r\n");
  EXPECT_TRUE(slow_header.closed_by_relay);
  // No answer at all, unlike the garbage below, which is a complete but invalid request and gets a
  // 400.
  EXPECT_TRUE(slow_header.data.empty());

  // Idle keep-alive connection after one answer.
  const auto idle = raw_exchange(relay.port(), "GET " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(idle.data.rfind("HTTP/1.1 200", 0), 0u);
  // HTTP/1.1 keeps the connection open unless told otherwise, and the request did not ask for a
  // close, so it is the 1 s idle deadline that ends it.
  EXPECT_TRUE(idle.closed_by_relay);

  // Garbage instead of HTTP gets one answer and the connection is closed.
  const auto garbage = raw_exchange(relay.port(), "HELLO THERE\r\n\r\n");
  EXPECT_EQ(garbage.data.rfind("HTTP/1.1 400", 0), 0u) << garbage.data;
  EXPECT_TRUE(garbage.closed_by_relay);
}

// A web root with ways out of it: files beside it, symlinks that lead there, a folder whose name
// starts like the root's, and things that are no regular file.
class WebPaths : public ::testing::Test {
 protected:
  static constexpr const char* kSecret = "SECRET-beside-the-root";
  WebPaths() {
    site.write("index.html", "<!doctype html><title>app</title>");
    site.write("assets/app-1a2b3c.js", "export const app = 1;");
    site.write(".env", kSecret);
    site.write("../private/secret.txt", kSecret);
    site.write("../web2/secret.txt", kSecret);  // "web2" begins with "web"
    site.symlink("leak.txt", "../private/secret.txt");
    site.symlink("outside", "../private");
    site.symlink("w2", "../web2/secret.txt");
    site.symlink("passwd", "/etc/passwd");
    site.symlink("inside.js", "assets/app-1a2b3c.js");
    if (mkfifo((site.root() + "/fifo").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  }
  TempWebRoot site;
  RelayProcess relay{{"--web-root", site.root()}};
};

TEST_F(WebPaths, PathsThatLeaveTheRootOrAreMalformedAreRefusedAndTheSiteStillServes) {
  struct Case {
    std::string target;
    unsigned status;
  };
  const Case cases[] = {
      {"/../private/secret.txt", 400},
      {"/assets/../../private/secret.txt", 400},
      {"/%2e%2e/private/secret.txt", 400},
      {"/%2E%2E%2Fprivate%2Fsecret.txt", 400},
      {"/.%2e/private/secret.txt", 400},
      {"/assets/%2e%2e/%2e%2e/web2/secret.txt", 400},
      {"/./index.html", 400},
      {"/..%5cprivate%5csecret.txt", 400},
      {"/..\\private\\secret.txt", 400},
      {"/index.html%00.js", 400},
      {"/%00", 400},
      {"//etc/passwd", 400},
      {"/%2fetc%2fpasswd", 400},
      {"/assets//app-1a2b3c.js", 400},
      {"http://127.0.0.1/../private/secret.txt", 400},
      {"*", 400},
      {"/%", 400},
      {"/%zz", 400},
      {"/index.html%0d%0aX-Injected:%20yes", 400},
      {"/" + std::string(1100, 'a'), 400},
      {"/" + std::string(300, 'a') + "/x", 400},
      // Decoded once: these name odd files, which do not exist.
      {"/%252e%252e/private/secret.txt", 404},
      {"/%c0%ae%c0%ae/private/secret.txt", 404},
      {"/etc/passwd", 404},
      {"/leak.txt", 404},
      {"/outside/secret.txt", 404},
      {"/w2", 404},
      {"/passwd", 404},
      {"/.env", 404},
      {"/fifo", 404},
      {"/assets", 404},
      {"/missing.html", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto r = raw_exchange(relay.port(), "GET " + c.target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(r.closed_by_relay) << "the relay answered and closed";
    EXPECT_EQ(r.data.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << r.data.substr(0, 200);
    EXPECT_EQ(r.data.find(kSecret), std::string::npos);
    EXPECT_EQ(r.data.find("root:"), std::string::npos);
    EXPECT_EQ(r.data.find("X-Injected"), std::string::npos);
  }
  // A symlink that stays inside the root is an ordinary name for its file.
  HttpClient client(relay.port());
  EXPECT_EQ(client.request("GET", "/inside.js").body, "export const app = 1;");
  const auto page = client.request("GET", "/");
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.body, "<!doctype html><title>app</title>");
  EXPECT_EQ(client.request("GET", HttpClient::endpoint()).parsed().value("ok", false), true);
}

TEST(InputDeadlines, ABodyThatStopsHalfWayIsCutOff) {
  RelayProcess relay{{"--request-timeout", "1"}};
  // Declares 100 bytes and sends 9, so the relay is left waiting for 91 that never come.
  const auto partial = raw_exchange(relay.port(), "POST " + HttpClient::endpoint() +
                                                      " HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"action\"");
  EXPECT_TRUE(partial.closed_by_relay);
  // Rules out only a success: the relay may send an error first or just close.
  EXPECT_EQ(partial.data.find("200 OK"), std::string::npos);
}

TEST(InputDeadlines, AHeaderHasItsOwnDeadlineApartFromTheIdleWait) {
  // The idle time of 60 s is far beyond the 10 s the exchanges below wait, so a close seen by them
  // must come from the 1 s header deadline.
  RelayProcess relay{{"--idle-timeout", "60", "--header-timeout", "1"}};
  // A header that trickles, or a new connection that says nothing, is cut off at the header deadline...
  const auto slow = raw_exchange(relay.port(), "POST " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: x\r\n", 10000);
  EXPECT_TRUE(slow.closed_by_relay);
  EXPECT_TRUE(slow.data.empty());
  const auto silent = raw_exchange(relay.port(), "", 10000);
  EXPECT_TRUE(silent.closed_by_relay);
  // ...while a kept-alive connection may wait between requests for the idle time.
  boost::asio::io_context io;
  // A plain socket, because HttpClient reopens a closed connection by itself and would hide the
  // very cut this looks for.
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), relay.port()});
  const std::string get = "GET " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: x\r\n";
  // Reads up to the first "}", which ends the small JSON answer to a GET, because the connection
  // stays open and there is no end of stream to wait for. The read reports failure through `ec`,
  // so a closed connection gives a short or empty answer that fails the status check.
  auto exchange = [&](const std::string& request) {
    boost::asio::write(socket, boost::asio::buffer(request));
    std::string answer;
    boost::system::error_code ec;
    boost::asio::read_until(socket, boost::asio::dynamic_buffer(answer), "}", ec);
    return answer;
  };
  // `get` stops before the blank line, so each call can add headers or, as here, just end them.
  ASSERT_EQ(exchange(get + "\r\n").rfind("HTTP/1.1 200", 0), 0u);
  // Longer than the 1 s header deadline and far shorter than the 60 s idle time: a relay that
  // applied the header deadline between requests would have closed by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(exchange(get + "Connection: close\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u) << "the same connection";
}

// A connection driven by hand, kept open across the test's steps.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) : socket_(io_) {
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    timeval tv{15, 0};  // a safety net: a broken relay fails the test instead of hanging it
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  void send(const std::string& bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }
  // Reads until `marker` arrives; empty when the connection ended first.
  std::string read_until(const std::string& marker) {
    boost::system::error_code ec;
    const std::size_t n = boost::asio::read_until(socket_, boost::asio::dynamic_buffer(buffer_), marker, ec);
    if (ec) return {};
    std::string got = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return got;
  }
  // Whether the relay has ended the connection (waiting for that, up to the safety net).
  bool ended_by_relay() {
    char c;
    return ::recv(socket_.native_handle(), &c, 1, 0) == 0;
  }
  // Nothing has arrived, not even the end of the connection: it is still open and untouched.
  bool untouched() {
    pollfd p{socket_.native_handle(), POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 0;
  }
  // A request whose header the relay has read (it answers 100 Continue) and whose body it waits
  // for: a connection that is busy, not waiting.
  void start_request(std::uint16_t body_length) {
    send("POST " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
         "Expect: 100-continue\r\nContent-Length: " + std::to_string(body_length) + "\r\n\r\n");
    if (read_until("\r\n\r\n").rfind("HTTP/1.1 100", 0) != 0) throw std::runtime_error("no 100 Continue");
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::string buffer_;
};

const std::string kGetArmed = R"({"action":"get_armed","roomId":"123456"})";

TEST(InputDeadlines, AFullTableShedsTheWaitingConnectionThatHasSentLeast) {
  RelayProcess relay{{"--max-connections", "3", "--max-connections-per-address", "0", "--header-timeout", "60",
                      "--idle-timeout", "60"}};
  const std::string get = "GET " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: x\r\n";
  // A client that used its connection and keeps it for the next request...
  RawConnection used(relay.port());
  used.send(get + "\r\n");
  ASSERT_EQ(used.read_until("}").rfind("HTTP/1.1 200", 0), 0u);
  // ...one that sent nothing, and one that sent a few bytes of a header that never ends.
  RawConnection silent(relay.port());
  RawConnection dawdling(relay.port());
  dawdling.send("GET /sig");

  auto newcomer_is_served = [&] {
    return raw_exchange(relay.port(), get + "Connection: close\r\n\r\n").data.rfind("HTTP/1.1 200", 0) == 0;
  };
  EXPECT_TRUE(newcomer_is_served()) << "served, not turned away";
  EXPECT_TRUE(silent.ended_by_relay());
  EXPECT_TRUE(used.untouched());
  EXPECT_TRUE(dawdling.untouched());

  // The table full again: the few bytes of an unfinished header are now the least.
  RawConnection used_too(relay.port());
  used_too.send(get + "\r\n");
  ASSERT_EQ(used_too.read_until("}").rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_TRUE(newcomer_is_served());
  EXPECT_TRUE(dawdling.ended_by_relay());
  EXPECT_TRUE(used.untouched());
  EXPECT_TRUE(used_too.untouched());
  used.send(get + "\r\n");
  EXPECT_EQ(used.read_until("}").rfind("HTTP/1.1 200", 0), 0u) << "the used connection still serves";
}

TEST(InputDeadlines, ConnectionsBeyondTheLimitAreClosedAtOnceWhenEveryOneIsBusy) {
  RelayProcess relay{{"--max-connections", "2", "--request-timeout", "60"}};
  RawConnection first(relay.port()), second(relay.port());
  first.start_request(static_cast<std::uint16_t>(kGetArmed.size()));
  second.start_request(static_cast<std::uint16_t>(kGetArmed.size()));
  const auto third = raw_exchange(relay.port(), "GET " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(third.closed_by_relay);
  EXPECT_TRUE(third.data.empty());
  // The requests under way are not disturbed.
  for (RawConnection* busy : {&first, &second}) {
    busy->send(kGetArmed);
    EXPECT_EQ(busy->read_until("}").rfind("HTTP/1.1 200", 0), 0u);
  }
}

TEST(InputDeadlines, TheConnectionLimitFitsTheOpenFilesAndRefusesAtOnce) {
  // 48 descriptors leave 16 for connections, well below the default --max-connections.
  RelayProcess relay({"--max-connections-per-address", "0", "--request-timeout", "60"}, 48);
  EXPECT_NE(relay.log().find(R"("event":"connection_limit_lowered")"), std::string::npos) << relay.log();
  EXPECT_NE(relay.log().find(R"("allowed":16)"), std::string::npos) << relay.log();
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 16; ++i) {
    held.push_back(std::make_unique<RawConnection>(relay.port()));
    ASSERT_NO_THROW(held.back()->start_request(static_cast<std::uint16_t>(kGetArmed.size()))) << i;
  }
  // Past the limit: closed at once, not left waiting in the backlog for a descriptor.
  for (int i = 0; i < 30; ++i) {
    const auto refused = raw_exchange(relay.port(), "GET " + HttpClient::endpoint() + " HTTP/1.1\r\nHost: x\r\n\r\n", 5000);
    ASSERT_TRUE(refused.closed_by_relay) << i;
    EXPECT_TRUE(refused.data.empty());
  }
  // One line for the lot, not one per refusal.
  const std::string log = relay.log();
  std::size_t lines = 0;
  for (const char* event : {R"("event":"connection_limit")", R"("event":"accept_error")"})
    for (auto at = log.find(event); at != std::string::npos; at = log.find(event, at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  held.clear();
}

TEST(InputDeadlines, OneAddressCannotTakeEveryConnection) {
  RelayProcess relay{{"--max-connections-per-address", "2"}};
  // `source` sets the client's own loopback address, which lets one machine appear as several.
  // These two take up the whole share of 127.0.0.30.
  HttpClient first(relay.port(), "127.0.0.30"), second(relay.port(), "127.0.0.30");
  ASSERT_EQ(first.request("GET", HttpClient::endpoint()).status, 200u);
  ASSERT_EQ(second.request("GET", HttpClient::endpoint()).status, 200u);
  HttpClient third(relay.port(), "127.0.0.30");
  EXPECT_ANY_THROW(third.request("GET", HttpClient::endpoint())) << "closed without an answer";
  // Connects while the first two are still open, so the third was refused for its address and not
  // because the relay was full.
  HttpClient elsewhere(relay.port(), "127.0.0.31");
  EXPECT_EQ(elsewhere.request("GET", HttpClient::endpoint()).status, 200u);
}

}  // namespace
