#include "listener.hpp"

#include "log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace nidora::relay {

namespace asio = boost::asio;
using asio::ip::tcp;

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, ServerContext& ctx) {
  ThrottledLog full("connection_limit"), failed("accept_error");
  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (!acceptor.is_open() || ec == asio::error::operation_aborted) co_return;
      // Out of descriptors or similar: back off briefly instead of spinning.
      failed.note({{"what", ec.message()}});
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    // Full: room is made by shedding a connection that waits for its client; when every one is
    // busy, the newcomer is closed at once rather than left in the backlog.
    if (ctx.connections.size() >= ctx.options.max_connections && !ctx.connections.shed_one()) {
      full.note({{"connections", ctx.connections.size()}});
      socket.close(ec);
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    socket.set_option(asio::socket_base::keep_alive(true), ec);
    asio::co_spawn(acceptor.get_executor(), run_session(std::move(socket), ctx), asio::detached);
  }
}

}  // namespace nidora::relay
