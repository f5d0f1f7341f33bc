/*
 * Sends a single HTTPS request over a fresh connection and hands back the status, body and
 * Retry-After header. A URL is first split by parse_https_url, and a TLS context from
 * make_https_client_context supplies the trusted roots. request then adds the check for the
 * particular host before the handshake, since the shared context knows nothing of hosts. Failures
 * along the way leave as exceptions, while an HTTP error status is an ordinary result.
 */
#include "https_client.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace nidora::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

// Bounds the memory one answer can take; a longer body makes the read fail instead of being cut
// short.
constexpr std::size_t kMaxResponseBody = 64 * 1024;

// Expects an IPv6 address without its brackets, as parse_https_url leaves it. Nothing is looked
// up: a host name simply fails to parse.
bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

HttpsUrl parse_https_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.substr(0, scheme.size()) != scheme) throw std::invalid_argument("not an https:// URL: " + std::string(url));
  url.remove_prefix(scheme.size());
  HttpsUrl out;
  const auto slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  if (slash != std::string_view::npos) out.target = std::string(url.substr(slash));
  // Only the part before the first slash is searched, so an @ in the path is accepted.
  if (authority.find('@') != std::string_view::npos)
    throw std::invalid_argument("credentials do not belong in the URL");
  if (!authority.empty() && authority.front() == '[') {  // [IPv6]:port
    const auto close = authority.find(']');
    if (close == std::string_view::npos) throw std::invalid_argument("unclosed [ in URL");
    out.host = std::string(authority.substr(1, close - 1));
    authority.remove_prefix(close + 1);
    if (!authority.empty()) {
      if (authority.front() != ':') throw std::invalid_argument("bad port in URL");
      out.port = std::string(authority.substr(1));
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    out.host = std::string(authority.substr(0, colon));
    out.port = std::string(authority.substr(colon + 1));
  } else {
    out.host = std::string(authority);
  }
  if (out.host.empty()) throw std::invalid_argument("no host in URL");
  // The order matters: at most five characters, all digits, are let through to std::stoul, which
  // therefore can neither throw nor overflow. 99999 gets that far and fails the range test; a
  // colon with nothing after it fails as empty.
  if (out.port.empty() || out.port.size() > 5 || out.port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(out.port) == 0 || std::stoul(out.port) > 65535)
    throw std::invalid_argument("bad port in URL");
  return out;
}

// Leaves TLS 1.2 and later. A given ca_file is used instead of the system's store, not in addition
// to it. Verification has to be switched on, because an OpenSSL client does not otherwise reject a
// bad certificate.
asio::ssl::context make_https_client_context(const std::string& ca_file) {
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
  if (ca_file.empty())
    tls.set_default_verify_paths();
  else
    tls.load_verify_file(ca_file);
  tls.set_verify_mode(asio::ssl::verify_peer);
  return tls;
}

HttpsClient::HttpsClient(asio::any_io_executor executor, asio::ssl::context& tls, std::chrono::milliseconds timeout)
    : executor_(std::move(executor)), tls_(tls), timeout_(timeout) {}

// `url` and `headers` are references read after suspension points, so the caller must keep them
// alive until the awaited call ends. The TLS context must outlive it too.
asio::awaitable<HttpsResponse> HttpsClient::request(const HttpsUrl& url, http::verb method, const Headers& headers,
                                                    std::string body) {
  beast::ssl_stream<beast::tcp_stream> stream(executor_, tls_);
  SSL* ssl = stream.native_handle();
  // The certificate must name the host we asked for, not just chain to a trusted root.
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // Refuses patterns such as f*.example.com, while *.example.com still matches one label.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An address is matched against the certificate's IP entries, a name against its DNS entries.
  // Only a name is sent as SNI, which does not allow addresses and lets a server with several
  // certificates pick the right one.
  if (is_ip_literal(url.host)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, url.host.c_str(), 0);
    SSL_set_tlsext_host_name(ssl, url.host.c_str());
  }

  // Name resolution runs on Asio's resolver thread; it is outside the stream's deadline but
  // never holds up the event loop.
  tcp::resolver resolver(executor_);
  const auto endpoints = co_await resolver.async_resolve(url.host, url.port, asio::use_awaitable);
  auto& socket = beast::get_lowest_layer(stream);
  // Set once, so connect, handshake, write and read draw on the same allowance: with 10 s, a
  // connect that takes 4 leaves 6 for the rest. Setting it again later would restart the clock.
  socket.expires_after(timeout_);
  co_await socket.async_connect(endpoints, asio::use_awaitable);
  co_await stream.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);

  http::request<http::string_body> request{method, url.target, 11};
  // Puts back the brackets that parsing removed, so ::1 on port 8443 is sent as [::1]:8443; port
  // 443 is left out.
  const std::string host = url.host.find(':') == std::string::npos ? url.host : '[' + url.host + ']';
  request.set(http::field::host, url.port == "443" ? host : host + ':' + url.port);
  request.set(http::field::user_agent, "nidora-relay");
  request.set(http::field::connection, "close");
  // Coming after the defaults, a caller's header replaces one of the same name.
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = std::move(body);
  // Derives Content-Length from the body, so it must follow the assignment above.
  request.prepare_payload();
  co_await http::async_write(stream, request, asio::use_awaitable);

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(kMaxResponseBody);
  co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
  auto& response = parser.get();

  HttpsResponse out;
  out.status = response.result_int();
  out.body = std::move(response.body());
  if (const auto it = response.find(http::field::retry_after); it != response.end())
    out.retry_after = std::string(it->value());
  // The answer is complete by now, so an error while shutting down cannot spoil it.
  boost::system::error_code ignored;
  socket.socket().shutdown(tcp::socket::shutdown_both, ignored);
  co_return out;
}

}  // namespace nidora::relay
