#include "session.hpp"

#include "log.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/range/iterator_range.hpp>

#include <poll.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace nidora::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

http::response<http::string_body> make_response(const Reply& reply, unsigned version, bool keep_alive, bool head,
                                                const std::string& cors_origin) {
  http::response<http::string_body> res{static_cast<http::status>(reply.status), version};
  res.set(http::field::server, "nidora-relay");
  res.set(http::field::cache_control, "no-store");
  res.set(http::field::access_control_allow_origin, cors_origin);
  if (reply.preflight) {
    res.set(http::field::access_control_allow_methods, "GET, POST, OPTIONS");
    res.set(http::field::access_control_allow_headers, "Content-Type, Accept, Cache-Control");
    res.set(http::field::access_control_max_age, "600");
  } else {
    res.set(http::field::content_type, "application/json");
    res.body() = reply.body;
  }
  if (reply.retry_after > 0) res.set(http::field::retry_after, std::to_string(reply.retry_after));
  res.keep_alive(keep_alive);
  res.prepare_payload();
  // The length of the answer a GET would get, without its bytes: a client reads no body after a
  // HEAD, so body bytes would be taken for the next answer on the connection.
  if (head) res.body().clear();
  return res;
}

template <class Stream, class Message>
asio::awaitable<bool> write_message(Stream& stream, Message& message, ServerContext& ctx) {
  beast::get_lowest_layer(stream).expires_after(ctx.options.request_timeout);
  boost::system::error_code ec;
  co_await http::async_write(stream, message, asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}

template <class Stream>
asio::awaitable<bool> write_reply(Stream& stream, const Reply& reply, unsigned version, bool keep_alive,
                                  ServerContext& ctx, bool head = false) {
  auto res = make_response(reply, version, keep_alive, head, ctx.options.cors_origin);
  co_return co_await write_message(stream, res, ctx);
}

// Whom the address limits count a request against. Behind our own reverse proxies that is the
// client they name in X-Forwarded-For; from anyone else the header is ignored, since a client
// could write anything there. A request from a proxy without a usable header is counted against
// the proxy and never exempt, however the proxy is reached.
Caller identify_caller(const http::request<http::string_body>& request, const std::string& peer, bool via_proxy,
                       const ServerContext& ctx) {
  const bool exempting = ctx.options.guess_exempt_loopback;
  if (!via_proxy) return {address_key(peer), exempting && is_loopback(peer), is_loopback(peer)};
  std::vector<std::string_view> forwarded;
  // Every field counts: a proxy may add its own below one the client sent.
  for (const auto& field : boost::make_iterator_range(request.equal_range("X-Forwarded-For")))
    forwarded.emplace_back(field.value().data(), field.value().size());
  const auto client = ctx.options.trusted_proxies.forwarded_client(forwarded);
  if (!client) return {address_key(peer), false, false};
  const std::string text = client->to_string();
  return {address_key(text), exempting && is_loopback(text), is_loopback(text)};
}

// Why a request header is refused before it reaches the router, or nothing. Beast accepts
// these forms, but a proxy in front may read them differently (a body it forwards as the next
// request), so they are not let through.
std::optional<Reply> header_refusal(const http::request<http::string_body>& request, std::string_view raw) {
  if (raw.find("\r\n ") != std::string_view::npos || raw.find("\r\n\t") != std::string_view::npos)
    return error_reply(400, "bad_http", "folded header lines are not accepted");
  if (request.version() >= 11 && request.count(http::field::host) != 1)
    return error_reply(400, "bad_http", "an HTTP/1.1 request needs exactly one Host header");
  if (request.count(http::field::transfer_encoding) > 0) {
    const auto value = request[http::field::transfer_encoding];
    std::string_view coding(value.data(), value.size());
    while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
    while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
    if (request.count(http::field::transfer_encoding) != 1 || !beast::iequals(beast::string_view(coding.data(), coding.size()), "chunked"))
      return error_reply(400, "bad_http", "the only transfer coding accepted is chunked");
  }
  return std::nullopt;
}

// Reads until `buffer` holds a whole request header and returns its length (with the blank line),
// or 0 with `ec` set. Between requests of a kept-alive connection the first bytes may take the
// idle time; a header, once begun, and the first request of a connection must arrive within the
// header time.
template <class Stream>
asio::awaitable<std::size_t> read_header_block(Stream& stream, beast::flat_buffer& buffer, const Options& options,
                                                bool first_request, ConnectionTable::Slot& slot,
                                                boost::system::error_code& ec, bool& too_large) {
  auto& lowest = beast::get_lowest_layer(stream);
  bool started = first_request || buffer.size() > 0;
  lowest.expires_after(started ? options.header_timeout : options.idle_timeout);
  slot.waiting();
  std::size_t scanned = 0;
  for (;;) {
    const std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
    if (const auto end = text.find("\r\n\r\n", scanned); end != std::string_view::npos) co_return end + 4;
    scanned = text.size() < 3 ? 0 : text.size() - 3;
    if (text.size() >= kMaxHeader) {
      too_large = true;
      co_return 0;
    }
    const std::size_t n = co_await stream.async_read_some(buffer.prepare(kMaxHeader + 1 - text.size()),
                                                          asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return 0;
    buffer.commit(n);
    slot.received(n);
    if (!started) {
      started = true;
      lowest.expires_after(options.header_timeout);
    }
  }
}

// Watches a connection while its request is handled; `done` ends the watch.
struct HandlingWatch {
  ClientWatch client;
  bool done = false;
};

// Notices a client that closes its connection while its request is held. Readable with the peer
// hung up means gone; readable without (a pipelined request) means it is still there, and its
// bytes stay for the next read.
void watch_for_close(tcp::socket& socket, std::shared_ptr<HandlingWatch> watch) {
  socket.async_wait(tcp::socket::wait_read, [&socket, watch](const boost::system::error_code& ec) {
    if (ec || watch->done) return;  // the socket may be gone once the request is done
    pollfd p{socket.native_handle(), POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
      watch->client.gone = true;
      if (watch->client.on_gone) watch->client.on_gone();
    }
  });
}

// Returns true when the connection ends with a refused request whose body may still be arriving.
template <class Stream>
asio::awaitable<bool> serve(Stream& stream, ServerContext& ctx, ConnectionTable::Slot& slot, const std::string& address,
                            bool via_proxy) {
  // Bounded: it holds one header, or one chunk-size line, or body bytes on their way to the parser.
  beast::flat_buffer buffer(kMaxReadBuffer);
  auto& lowest = beast::get_lowest_layer(stream);
  for (bool first = true;; first = false) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kMaxHeader);
    parser.body_limit(kMaxBody);
    boost::system::error_code ec;

    bool header_too_large = false;
    const std::size_t header_size =
        co_await read_header_block(stream, buffer, ctx.options, first, slot, ec, header_too_large);
    // Closed, timed out, reset or shed: nobody to answer.
    if (ec) co_return false;
    slot.busy();
    std::optional<Reply> refusal;
    if (header_too_large) {
      refusal = error_reply(413, "too_large", "the request header is larger than 16 KiB");
    } else {
      const std::string_view raw(static_cast<const char*>(buffer.data().data()), header_size);
      buffer.consume(parser.put(asio::buffer(raw.data(), raw.size()), ec));
      // The parser refuses a declared Content-Length above the body limit while reading the
      // header, so such a request is answered at once, before any of its body is read.
      if (ec == http::error::body_limit)
        refusal = error_reply(413, "too_large", "the body is larger than 64 KiB");
      else if (ec == http::error::header_limit)
        refusal = error_reply(413, "too_large", "the request header is larger than 16 KiB");
      else if (ec || !parser.is_header_done())
        refusal = error_reply(400, "bad_http", "the request is not valid HTTP/1.1");
      else
        refusal = header_refusal(parser.get(), raw);
    }
    if (refusal) {
      // Named replies only: g++ 12 double-destroys temporaries of a ?: inside co_await.
      co_await write_reply(stream, *refusal, 11, false, ctx);
      co_return true;
    }
    const unsigned version = parser.get().version();
    if (!parser.is_done()) {
      if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        lowest.expires_after(ctx.options.request_timeout);
        co_await asio::async_write(stream, asio::buffer(kContinue.data(), kContinue.size()),
                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return false;
      }
      lowest.expires_after(ctx.options.request_timeout);
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (ec == http::error::body_limit) {
        const Reply refusal = error_reply(413, "too_large", "the body is larger than 64 KiB");
        co_await write_reply(stream, refusal, version, false, ctx);
        co_return true;
      }
      // A chunk-size line (with its extensions) that does not end within the read buffer.
      if (ec == http::error::buffer_overflow) {
        const Reply refusal = error_reply(400, "bad_http", "a chunk header line is too long");
        co_await write_reply(stream, refusal, version, false, ctx);
        co_return true;
      }
      if (ec) co_return false;
    }
    lowest.expires_never();  // a held poll is bounded by the hold time, not by the socket

    auto request = parser.release();
    bool keep_alive = request.keep_alive();
    if (ctx.site && WebSite::serves(request)) {
      WebAnswer answer = ctx.site->answer(request);
      if (ctx.router.stopping()) keep_alive = false;
      answer.response.keep_alive(keep_alive);
      if (!co_await write_message(stream, answer.response, ctx) || !keep_alive) co_return false;
      continue;
    }
    Reply reply;
    auto watch = std::make_shared<HandlingWatch>();
    watch_for_close(lowest.socket(), watch);
    try {
      const Caller caller = identify_caller(request, address, via_proxy, ctx);
      reply = co_await ctx.router.handle(request, caller, &watch->client);
    } catch (const std::exception& e) {
      log_event("internal_error", {{"what", e.what()}});
      reply = error_reply(500, "internal", "the relay failed to handle this request");
    }
    watch->done = true;
    lowest.socket().cancel(ec);
    if (watch->client.gone) co_return false;
    // While shutting down, a kept-alive poller would get instant empty answers until the end.
    if (ctx.router.stopping()) keep_alive = false;
    const bool head = request.method() == http::verb::head;
    if (!co_await write_reply(stream, reply, version, keep_alive, ctx, head)) co_return false;
    if (!keep_alive) co_return false;
  }
}

// Closing with unread input would reset the connection and could destroy our answer before the
// client reads it: swallow what is still coming, briefly and boundedly. A coroutine of its own so
// the buffer is not part of every connection's frame.
asio::awaitable<void> drain(beast::tcp_stream& stream) {
  std::vector<char> sink(4096);
  std::size_t drained = 0;
  boost::system::error_code ec;
  stream.expires_after(std::chrono::seconds(2));
  while (drained < (1u << 20)) {
    drained += co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
}

}  // namespace

asio::awaitable<void> run_session(tcp::socket socket, ServerContext& ctx) {
  // Waiting for its first bytes (or its TLS handshake) until a request header is complete.
  ConnectionTable::Slot slot(ctx.connections, socket.native_handle());

  boost::system::error_code ec;
  const auto endpoint = socket.remote_endpoint(ec);
  if (ec) co_return;
  const std::string address = endpoint.address().to_string();

  // One host may not hold every connection; our own proxies speak for many clients.
  const bool via_proxy = ctx.options.trusted_proxies.contains(endpoint.address());
  const std::string host = address_key(address);
  const std::size_t per_host = ctx.options.max_connections_per_address;
  if (per_host && !via_proxy) {
    if (auto it = ctx.per_address.find(host); it != ctx.per_address.end() && it->second >= per_host) co_return;
  }
  ++ctx.per_address[host];
  struct HostCount {
    std::unordered_map<std::string, std::size_t>& map;
    const std::string& key;
    ~HostCount() {
      if (auto it = map.find(key); it != map.end() && --it->second == 0) map.erase(it);
    }
  } host_count{ctx.per_address, host};

  try {
    if (const std::shared_ptr<asio::ssl::context> tls = ctx.tls) {
      beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls);
      beast::get_lowest_layer(stream).expires_after(ctx.options.request_timeout);
      co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      co_await serve(stream, ctx, slot, address, via_proxy);
      beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(2));
      co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    } else {
      beast::tcp_stream stream(std::move(socket));
      const bool linger = co_await serve(stream, ctx, slot, address, via_proxy);
      stream.socket().shutdown(tcp::socket::shutdown_send, ec);
      if (linger) co_await drain(stream);
    }
  } catch (const std::exception& e) {
    log_event("session_error", {{"what", e.what()}});
  }
}

}  // namespace nidora::relay
