#pragma once
// One HTTPS request per call on the relay's own event loop: resolve, connect, TLS with the peer's
// certificate and name checked, write, read. Every step shares one deadline.

#include <utility>  // std::exchange, which Boost 1.74's awaitable.hpp uses without including

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http/verb.hpp>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace nidora::relay {

struct HttpsUrl {
  std::string host;
  std::string port = "443";
  std::string target = "/";  // path and query
};

// Throws std::invalid_argument for anything but https://host[:port][/path].
HttpsUrl parse_https_url(std::string_view url);

struct HttpsResponse {
  unsigned status = 0;
  std::string body;
  std::string retry_after;  // the Retry-After header, when given
};

// A client TLS context that checks certificates against `ca_file`, or the system's store when empty.
boost::asio::ssl::context make_https_client_context(const std::string& ca_file);

class HttpsClient {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  HttpsClient(boost::asio::any_io_executor executor, boost::asio::ssl::context& tls, std::chrono::milliseconds timeout);

  // Throws boost::system::system_error on network, TLS and timeout failures. Answers of any
  // status come back; bodies above 64 KiB are a failure.
  boost::asio::awaitable<HttpsResponse> request(const HttpsUrl& url, boost::beast::http::verb method,
                                                const Headers& headers, std::string body);

 private:
  boost::asio::any_io_executor executor_;
  boost::asio::ssl::context& tls_;
  std::chrono::milliseconds timeout_;
};

}  // namespace nidora::relay
