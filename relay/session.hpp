#pragma once
// One coroutine per connection: optional TLS handshake, then HTTP/1.1 requests in turn
// (keep-alive) with a deadline on every read and write.

#include "config.hpp"
#include "connection_table.hpp"
#include "router.hpp"
#include "web_site.hpp"

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>
#include <unordered_map>

namespace nidora::relay {

inline constexpr std::size_t kMaxBody = 64 * 1024;
inline constexpr std::size_t kMaxHeader = 16 * 1024;
// Bytes read from a connection but not yet parsed: a header, a chunk-size line, body in transit.
inline constexpr std::size_t kMaxReadBuffer = 32 * 1024;

struct ServerContext {
  const Options& options;
  Router& router;
  // Null: plain HTTP. Replaced when the certificate is reloaded; a connection keeps its own.
  std::shared_ptr<boost::asio::ssl::context> tls;
  WebSite* site = nullptr;  // null: no web app, every path is the router's
  ConnectionTable connections;
  std::unordered_map<std::string, std::size_t> per_address;  // open connections by address key
};

boost::asio::awaitable<void> run_session(boost::asio::ip::tcp::socket socket, ServerContext& ctx);

}  // namespace nidora::relay
