#pragma once
// Accepts connections and starts one session coroutine for each.

#include "session.hpp"

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace nidora::relay {

boost::asio::awaitable<void> accept_loop(boost::asio::ip::tcp::acceptor& acceptor, ServerContext& ctx);

}  // namespace nidora::relay
