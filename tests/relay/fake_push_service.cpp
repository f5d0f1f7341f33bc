/*
 * Runs a small HTTPS server on a loopback port in a thread of its own and keeps a record of what
 * clients sent it. A connection goes from the accept loop to a coroutine that reads one request,
 * hands it to the token or the send handler and writes the reply. The two handlers are tied
 * together: a send is accepted only with an access token that the token handler issued before.
 * Test threads script replies and read the records through the public methods, which share one
 * mutex with the handlers.
 */
#include "fake_push_service.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace relaytest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

// The command's output is discarded, so the exception carries the full command line to be run
// again by hand.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("openssl could not make test keys: " + command);
}

// Order matters in the constructor: the CA must exist before it can sign the server certificate.
// The account key pair stands apart from that chain and serves only to sign and verify JWTs.
struct FilesHolder {
  PushTestFiles files;
  FilesHolder() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/nidora-push-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    auto& f = files;
    f.dir = tmpl;
    f.ca_cert = f.dir + "/ca.pem";
    f.server_cert = f.dir + "/server.pem";
    f.server_key = f.dir + "/server.key";
    f.account_key = f.dir + "/account.key";
    f.account_pub = f.dir + "/account.pub";
    const std::string d = f.dir + "/";
    // The extensions mark this certificate as an issuer; without them a verifier may refuse the
    // chain. -nodes leaves the key unencrypted, so openssl does not stop to ask for a passphrase.
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=nidora-test-ca -keyout " + d + "ca.key -out " +
        f.ca_cert + " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
    run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + f.server_key + " -out " + d + "server.csr");
    {
      // The inner block closes the stream, which flushes the file before the next openssl command
      // reads it. Clients connect by address, so the certificate needs the IP as a subject
      // alternative name.
      std::ofstream ext(d + "server.ext");
      ext << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    }
    run("openssl x509 -req -in " + d + "server.csr -CA " + f.ca_cert + " -CAkey " + d + "ca.key -CAcreateserial -days 1 -extfile " +
        d + "server.ext -out " + f.server_cert);
    run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + f.account_key);
    run("openssl pkey -in " + f.account_key + " -pubout -out " + f.account_pub);
  }
  ~FilesHolder() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(files.dir, ec);
  }
};

// A file that cannot be opened gives an empty string, not an error; for the public key this
// surfaces in the service's constructor, where PEM parsing then fails.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each character adds six bits, and a byte is emitted once eight are pending. "TWE" has the values
// 19, 22, 4: after two characters 12 bits give 77 ('M'), after the third 10 bits give 97 ('a'),
// and the last 2 bits are dropped. JWT parts carry no padding, so '=' throws like other foreign
// characters.
std::string base64url_decode(const std::string& in) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '-') v = 62;
    else if (c == '_') v = 63;
    else throw std::runtime_error("not base64url");
    buffer = buffer << 6 | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Bits already emitted stay in the buffer above the pending ones; the mask removes them
      // here, and later shifts push them out of the unsigned value.
      out.push_back(static_cast<char>(buffer >> bits & 0xff));
    }
  }
  return out;
}

// "%3A" becomes ':' and '+' a space. A '%' with fewer than two characters after it is kept as it
// stands, while two characters that do not start a hex number make std::stoi throw.
std::string url_decode(const std::string& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      out.push_back(static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(in[i] == '+' ? ' ' : in[i]);
    }
  }
  return out;
}

// Splitting comes before decoding, so an encoded '&' or '=' stays inside its value. Pieces without
// '=' are skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> parse_form(const std::string& body) {
  std::map<std::string, std::string> out;
  std::stringstream ss(body);
  std::string pair;
  while (std::getline(ss, pair, '&')) {
    const auto eq = pair.find('=');
    if (eq != std::string::npos) out[url_decode(pair.substr(0, eq))] = url_decode(pair.substr(eq + 1));
  }
  return out;
}

}  // namespace

const PushTestFiles& PushTestFiles::get() {
  // A function-local static is built on the first call, once even if threads race for it; later
  // calls return the same files.
  static FilesHolder holder;
  return holder.files;
}

bool eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 3000; ++i) {  // 30 s: only a broken relay gets near it
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, since the condition may have come true during the final sleep.
  return pred();
}

// The public key, the TLS context and the base URL are set before the thread starts and only read
// afterwards, so they need no lock. The members from scripts down to problems are used by both the
// server thread and the tests, under the mutex.
struct FakePushService::Impl {
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::string base;
  EVP_PKEY* public_key = nullptr;

  mutable std::mutex mutex;
  std::map<std::string, std::deque<Reply>> scripts;
  // Only reported to the client as expires_in; the send handler does not expire tokens by it.
  int token_lifetime = 3600;
  std::vector<Send> sends;
  int token_requests = 0;
  std::vector<std::string> issued;
  std::vector<std::string> problems;

  ~Impl() { EVP_PKEY_free(public_key); }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      // A coroutine per connection lets the loop accept the next client at once; they all take
      // turns on the one thread that runs io.
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    try {
      beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), tls);
      co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
      beast::flat_buffer buffer;
      http::request<http::string_body> request;
      co_await http::async_read(stream, buffer, request, asio::use_awaitable);
      // The handler runs without suspending, so its lock is released before the coroutine waits on
      // the network again.
      const Reply reply = handle(request);
      http::response<http::string_body> response{static_cast<http::status>(reply.status), 11};
      response.set(http::field::content_type, "application/json");
      if (!reply.retry_after.empty()) response.set(http::field::retry_after, reply.retry_after);
      response.keep_alive(false);
      response.body() = reply.body;
      // Sets Content-Length from the body, so it must come after the body is assigned.
      response.prepare_payload();
      co_await http::async_write(stream, response, asio::use_awaitable);
      beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both);
    } catch (const std::exception&) {
      // A client that gave up (or refused our certificate) ends only its own connection.
    }
  }

  // Takes the lock for the whole request. The handlers below rely on it and must not lock again,
  // because std::mutex is not recursive.
  Reply handle(const http::request<http::string_body>& request) {
    std::lock_guard lock(mutex);
    const std::string target(request.target());
    if (target == "/token") return token(request);
    if (target == std::string("/v1/projects/") + kProject + "/messages:send") return send(request);
    problems.push_back("unexpected target " + target);
    return {404, R"({"error":{"code":404,"status":"NOT_FOUND"}})", ""};
  }

  Reply token(const http::request<http::string_body>& request) {
    ++token_requests;
    // Comparing the count before and after turns whatever the checks add, including those in
    // check_assertion, into a 400.
    const auto problem_count = problems.size();
    if (request.method() != http::verb::post) problems.push_back("token: not a POST");
    if (request[http::field::content_type] != "application/x-www-form-urlencoded")
      problems.push_back("token: content type " + std::string(request[http::field::content_type]));
    // Not const on purpose of operator[]: a missing field reads as an empty string, so a missing
    // assertion is reported as not having three parts.
    auto form = parse_form(request.body());
    if (form["grant_type"] != "urn:ietf:params:oauth:grant-type:jwt-bearer")
      problems.push_back("token: grant_type " + form["grant_type"]);
    check_assertion(form["assertion"]);
    if (problems.size() != problem_count) return {400, R"({"error":"invalid_grant"})", ""};
    // The request counter keeps the tokens distinct even if rand repeats a number.
    const std::string access = "ya29.fake-access-" + std::to_string(token_requests) + "-" + std::to_string(std::rand());
    issued.push_back(access);
    nlohmann::json answer = {{"access_token", access}, {"expires_in", token_lifetime}, {"token_type", "Bearer"}};
    return {200, answer.dump(), ""};
  }

  // Records what is wrong instead of returning it; the caller notices by the number of problems.
  // For "aa.bb.cc" the dots are at 2 and 5, so the claims are the 5 - 2 - 1 = 2 characters from
  // position 3.
  void check_assertion(const std::string& jwt) {
    const auto first = jwt.find('.');
    const auto second = jwt.find('.', first == std::string::npos ? 0 : first + 1);
    if (first == std::string::npos || second == std::string::npos) {
      problems.push_back("jwt: not three parts");
      return;
    }
    try {
      const auto header = nlohmann::json::parse(base64url_decode(jwt.substr(0, first)));
      const auto claims = nlohmann::json::parse(base64url_decode(jwt.substr(first + 1, second - first - 1)));
      const std::string signature = base64url_decode(jwt.substr(second + 1));
      if (header.value("alg", "") != "RS256" || header.value("typ", "") != "JWT")
        problems.push_back("jwt: header " + header.dump());
      // The signature covers the encoded header and claims with the dot between them, not the
      // decoded JSON.
      const std::string signed_part = jwt.substr(0, second);
      EVP_MD_CTX* ctx = EVP_MD_CTX_new();
      // OpenSSL reports a mismatch as 0 and some errors as negative numbers, so only an exact 1
      // counts as valid.
      const bool valid =
          EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, public_key) == 1 &&
          EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                           reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size()) == 1;
      EVP_MD_CTX_free(ctx);
      if (!valid) problems.push_back("jwt: signature does not verify with the account's public key");
      const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
      if (claims.value("iss", "") != kClientEmail) problems.push_back("jwt: iss " + claims.value("iss", ""));
      if (claims.value("scope", "") != "https://www.googleapis.com/auth/firebase.messaging")
        problems.push_back("jwt: scope " + claims.value("scope", ""));
      // Must equal token_uri(), which is also what the key file gives the client.
      if (claims.value("aud", "") != base + "/token") problems.push_back("jwt: aud " + claims.value("aud", ""));
      const auto iat = claims.value("iat", std::int64_t{0});
      const auto exp = claims.value("exp", std::int64_t{0});
      if (iat < now - 300 || iat > now + 300) problems.push_back("jwt: iat far from now");
      // With iat 1000, an exp of 4600 passes and 4601 is reported.
      if (exp <= iat || exp - iat > 3600) problems.push_back("jwt: exp not within an hour of iat");
    } catch (const std::exception& e) {
      // Bad base64url, broken JSON and claims of the wrong type end here, so they too lead to a
      // 400 instead of a dropped connection.
      problems.push_back(std::string("jwt: ") + e.what());
    }
  }

  Reply send(const http::request<http::string_body>& request) {
    const std::string auth(request[http::field::authorization]);
    // The prefix test comes first, so substr(7), which skips "Bearer ", is not reached for a
    // shorter header.
    const bool known = auth.rfind("Bearer ", 0) == 0 &&
                       std::find(issued.begin(), issued.end(), auth.substr(7)) != issued.end();
    if (!known) {
      problems.push_back("send: authorization is not an issued token");
      return {401, R"({"error":{"code":401,"status":"UNAUTHENTICATED"}})", ""};
    }
    if (request[http::field::content_type] != "application/json") problems.push_back("send: content type");
    // With exceptions turned off, invalid JSON gives a discarded value, which is not an object and
    // so fails the first shape check.
    const auto body = nlohmann::json::parse(request.body(), nullptr, false);
    // Returns the first deviation, or an empty string if there is none. The order matters: later
    // checks index into members that earlier ones have proved to be there.
    const auto shape_problem = [&]() -> std::string {
      if (!body.is_object() || body.size() != 1 || !body.contains("message")) return "body is not {message}";
      const auto& m = body["message"];
      if (!m.contains("token") || !m["token"].is_string() || m["token"].get<std::string>().empty()) return "no token";
      if (!m.contains("notification") || !m["notification"].is_object() ||
          !m["notification"].value("title", nlohmann::json()).is_string() ||
          !m["notification"].value("body", nlohmann::json()).is_string())
        return "notification needs title and body";
      if (!m.contains("data") || !m["data"].is_object()) return "no data";
      for (const auto& [key, value] : m["data"].items())
        if (!value.is_string()) return "data value " + key + " is not a string";
      if (m["data"].value("type", "") != "motion_alert") return "data.type";
      return {};
    }();
    if (!shape_problem.empty()) {
      problems.push_back("send: " + shape_problem);
      return {400, R"({"error":{"code":400,"status":"INVALID_ARGUMENT"}})", ""};
    }
    const std::string device = body["message"]["token"];
    // Recorded before the reply is chosen, so a send that is scripted to fail counts too.
    sends.push_back({device, body["message"], std::chrono::steady_clock::now()});
    auto& queue = scripts[device];
    // The default Reply is the success answer. After a script of one 503, the first send to that
    // device gets the 503 and the second a 200.
    if (queue.empty()) return {};
    Reply reply = queue.front();
    queue.pop_front();
    return reply;
  }
};

FakePushService::FakePushService() : impl_(std::make_unique<Impl>()) {
  const auto& files = PushTestFiles::get();
  impl_->tls.use_certificate_chain_file(files.server_cert);
  impl_->tls.use_private_key_file(files.server_key, asio::ssl::context::pem);
  const std::string pub = read_file(files.account_pub);
  BIO* bio = BIO_new_mem_buf(pub.data(), static_cast<int>(pub.size()));
  impl_->public_key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!impl_->public_key) throw std::runtime_error("cannot read the account's public key");

  // Port 0 lets the system pick a free port, so the base URL can be built only after bind.
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->base = "https://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port());
  // Queued before the thread starts, because io.run() returns at once when it has no work.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

FakePushService::~FakePushService() {
  // Stopping makes run() return even with connections open; the join must follow before impl_ goes
  // away, since the thread still uses it.
  impl_->io.stop();
  impl_->thread.join();
}

std::string FakePushService::base_url() const { return impl_->base; }
std::string FakePushService::token_uri() const { return impl_->base + "/token"; }

std::string FakePushService::write_key_file(const std::string& dir) const {
  nlohmann::ordered_json key = {{"type", "service_account"},
                                {"project_id", kProject},
                                {"private_key_id", "0123abcd"},
                                {"private_key", read_file(PushTestFiles::get().account_key)},
                                {"client_email", kClientEmail},
                                {"token_uri", token_uri()}};
  const std::string path = dir + "/service-account.json";
  // The temporary stream closes at the end of the statement, so the file is complete when its path
  // is returned.
  std::ofstream(path) << key.dump(2);
  return path;
}

void FakePushService::script(const std::string& device_token, std::vector<Reply> replies) {
  std::lock_guard lock(impl_->mutex);
  auto& queue = impl_->scripts[device_token];
  // Appends, so repeated calls for one device extend its queue.
  queue.insert(queue.end(), replies.begin(), replies.end());
}

void FakePushService::set_token_lifetime(int seconds) {
  std::lock_guard lock(impl_->mutex);
  impl_->token_lifetime = seconds;
}

std::vector<FakePushService::Send> FakePushService::sends() const {
  std::lock_guard lock(impl_->mutex);
  // Returns a copy made under the lock, so the caller can inspect it while the server goes on
  // recording.
  return impl_->sends;
}

int FakePushService::token_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->token_requests;
}

std::vector<std::string> FakePushService::issued_tokens() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->issued;
}

std::vector<std::string> FakePushService::problems() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->problems;
}

bool FakePushService::wait_for_sends(std::size_t n) const {
  // Each poll goes through sends() and takes the lock only briefly, so the server can record in
  // between. More than n sends also satisfy it.
  return eventually([&] { return sends().size() >= n; });
}

}  // namespace relaytest
