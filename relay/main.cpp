// nidora-relay: the JSON long-poll relay through which a family's devices meet.

#include "armed_state.hpp"
#include "config.hpp"
#include "fcm_push_sender.hpp"
#include "listener.hpp"
#include "log.hpp"
#include "memory_room_store.hpp"
#include "push_sender.hpp"
#include "redis_room_store.hpp"
#include "router.hpp"
#include "session.hpp"
#include "web_site.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <openssl/ssl.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace nidora::relay;

namespace {

// Descriptors kept for everything but connections: listener, log, database, event loop, signals.
constexpr std::size_t kReservedDescriptors = 32;

// Every parked poll holds a descriptor: take all the kernel allows this process, and accept no
// more connections than that leaves room for. Beyond the limit a connection is accepted and
// closed at once; beyond the descriptors it would wait unanswered in the backlog.
void fit_connections_to_descriptors(Options& options) {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  if (lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    getrlimit(RLIMIT_NOFILE, &lim);
  }
  if (lim.rlim_cur == RLIM_INFINITY) return;
  const std::size_t open_files = lim.rlim_cur;
  if (open_files <= kReservedDescriptors)
    throw std::runtime_error("the open-file limit leaves no descriptor for connections");
  const std::size_t room = open_files - kReservedDescriptors;
  if (options.max_connections <= room) return;
  log_event("connection_limit_lowered",
            {{"requested", options.max_connections}, {"allowed", room}, {"open_files", open_files}});
  options.max_connections = room;
}

// TLS 1.2 suites limited to ephemeral key exchange (every TLS 1.3 suite is), so a key that leaks
// later does not open recorded sessions.
constexpr const char* kTls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20";

std::shared_ptr<asio::ssl::context> make_tls_context(const Options& options) {
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                   asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                   asio::ssl::context::single_dh_use);
  if (SSL_CTX_set_cipher_list(tls->native_handle(), kTls12Ciphers) != 1)
    throw std::runtime_error("the TLS cipher list was refused");
  tls->use_certificate_chain_file(options.tls_cert);
  tls->use_private_key_file(options.tls_key, asio::ssl::context::pem);
  if (SSL_CTX_check_private_key(tls->native_handle()) != 1)
    throw std::runtime_error("the TLS key does not belong to the certificate");
  return tls;
}

// SIGHUP reads the certificate and key again (a renewal needs no restart). Connections that are
// open keep the context they began with; a pair that does not load leaves the old one in use.
void reload_tls_on_hangup(asio::signal_set& hangups, ServerContext& ctx) {
  hangups.async_wait([&hangups, &ctx](const boost::system::error_code& ec, int) {
    if (ec) return;
    try {
      ctx.tls = make_tls_context(ctx.options);
      log_event("tls_reloaded");
    } catch (const std::exception& e) {
      log_event("tls_reload_failed", {{"what", e.what()}});
    }
    reload_tls_on_hangup(hangups, ctx);
  });
}

asio::awaitable<void> sweep_loop(RoomStore& store, Router& router, const ServerContext& ctx,
                                 std::chrono::milliseconds every) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next_stats = std::chrono::steady_clock::now();
  for (;;) {
    timer.expires_after(every);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    router.prune_limits(GuessLimiter::Clock::now());
    try {
      co_await store.sweep();
      if (const auto now = std::chrono::steady_clock::now(); now >= next_stats) {
        next_stats = now + std::chrono::minutes(1);
        const StoreStats s = co_await store.stats();
        nlohmann::ordered_json fields{
            {"connections", ctx.connections.size()}, {"held_polls", router.held_polls()}, {"rooms", s.rooms}};
        if (s.counted_members) {
          fields["peers"] = s.peers;
          fields["messages"] = s.messages;
        }
        log_event("stats", std::move(fields));
      }
    } catch (const std::exception& e) {
      log_event("sweep_failed", {{"what", e.what()}});  // the next round tries again
    }
  }
}

// Rooms nobody has used for `unused_for` lose their armed state, a batch at a time, a few times
// per retention period (at most hourly).
asio::awaitable<void> armed_prune_loop(ArmedState& armed, std::chrono::seconds unused_for) {
  const auto every = std::clamp<std::chrono::milliseconds>(std::chrono::milliseconds(unused_for) / 4,
                                                           std::chrono::milliseconds(100), std::chrono::hours(1));
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(every);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    try {
      if (const std::size_t pruned = co_await armed.prune(unused_for)) log_event("armed_pruned", {{"rooms", pruned}});
    } catch (const std::exception& e) {
      log_event("armed_prune_failed", {{"what", e.what()}});  // the next round tries again
    }
  }
}

// A loop that the relay cannot serve without: when one ends by an exception nobody expected,
// the process says which and stops with a failure, rather than going on half alive.
class EssentialLoop {
 public:
  EssentialLoop(asio::io_context& io, const char* name, bool& failed) : io_(io), name_(name), failed_(failed) {}

  void operator()(const std::exception_ptr& error) const {
    if (!error) return;
    std::string what;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "an exception of an unknown type";
    }
    log_event("loop_failed", {{"loop", name_}, {"what", what}});
    failed_ = true;
    io_.stop();
  }

 private:
  asio::io_context& io_;
  const char* name_;
  bool& failed_;
};

// hiredis resolves names with a blocking call: do it once here, before the loop runs.
RedisEndpoint resolved_redis_endpoint(const std::string& url, asio::io_context& io) {
  RedisEndpoint endpoint = *parse_redis_url(url);
  boost::system::error_code ec;
  asio::ip::make_address(endpoint.host, ec);
  if (ec) {
    tcp::resolver resolver(io);
    const auto found = resolver.resolve(endpoint.host, std::to_string(endpoint.port));
    endpoint.host = found.begin()->endpoint().address().to_string();
  }
  return endpoint;
}

// The push service's sender when a key file is configured, else the log sender.
std::unique_ptr<PushSender> make_push_sender(const Options& options, asio::any_io_executor executor,
                                             std::optional<asio::ssl::context>& tls, ArmedState& armed) {
  if (options.fcm_key_file.empty()) return std::make_unique<LogPushSender>();
  const ServiceAccountKey key = load_service_account_key(options.fcm_key_file);
  FcmSettings settings;
  settings.endpoint = options.fcm_endpoint;
  settings.project = options.fcm_project.empty() ? key.project_id : options.fcm_project;
  settings.attempts = options.fcm_attempts;
  settings.backoff = options.fcm_backoff;
  settings.backoff_max = options.fcm_backoff_max;
  settings.timeout = options.fcm_timeout;
  const std::string token_uri = options.fcm_token_uri.empty() ? key.token_uri : options.fcm_token_uri;
  tls.emplace(make_https_client_context(options.fcm_ca_file));
  auto sender = std::make_unique<FcmPushSender>(
      executor, *tls, key, token_uri, settings,
      [&armed](const std::string& room, const std::string& token) { armed.forget_device(room, token); });
  log_event("push_service", {{"endpoint", settings.endpoint}, {"project", settings.project}, {"token_uri", token_uri}});
  return sender;
}

// The web app from --web-root, else the built one beside the program; none is no error (a relay
// may serve devices only), but is said once.
std::unique_ptr<WebSite> make_web_site(const Options& options, const char* argv0) {
  if (options.no_web) {
    log_event("web_app", {{"served", false}, {"why", "--no-web"}});
    return nullptr;
  }
  std::filesystem::path root = options.web_root;
  if (root.empty()) {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) program = std::filesystem::absolute(argv0, ec);
    const auto found = find_web_root(program.parent_path());
    if (!found) {
      nlohmann::ordered_json looked = nlohmann::ordered_json::array();
      for (const auto& candidate : default_web_roots(program.parent_path()))
        looked.push_back(std::filesystem::weakly_canonical(candidate, ec).string());
      log_event("web_app", {{"served", false}, {"why", "no built web app found"}, {"looked_in", looked}});
      return nullptr;
    }
    root = *found;
  }
  auto site = std::make_unique<WebSite>(WebFiles(root));
  log_event("web_app", {{"served", true}, {"root", site->root().string()}});
  return site;
}

}  // namespace

int main(int argc, char* argv[]) {
  auto parsed = parse_options(argc, argv);
  if (!parsed.options) {
    (parsed.exit_code ? std::cerr : std::cout) << parsed.message << '\n';
    return parsed.exit_code;
  }
  Options options = *parsed.options;
  // Logs go to stdout; a reader that goes away must not take the relay with it.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    fit_connections_to_descriptors(options);
    std::filesystem::create_directories(options.data_dir);
    ArmedStore armed((std::filesystem::path(options.data_dir) / "relay.db").string());

    MemoryStoreLimits limits;
    limits.peer_timeout = options.peer_timeout;
    limits.history_age = options.history_age;
    limits.history_max = options.history_max;
    limits.max_rooms = options.max_rooms;
    limits.max_peers_per_room = options.max_peers_per_room;
    limits.max_rooms_per_address = options.max_rooms_per_address;
    // Declared before the loop: deliveries still under way when it stops refer to them.
    std::optional<asio::ssl::context> push_tls;
    std::unique_ptr<PushSender> push;
    std::unique_ptr<RoomStore> store;
    std::unique_ptr<ArmedState> armed_state;
    RedisRoomStore* shared_store = nullptr;
    asio::io_context io(1);
    if (options.redis_url.empty()) {
      store = std::make_unique<MemoryRoomStore>(limits, [&armed] { return armed.next_epoch(); }, Clock::now());
      armed_state = std::make_unique<SqliteArmedState>(armed);
      log_event("room_store", {{"kind", "memory"}});
    } else {
      const RedisEndpoint endpoint = resolved_redis_endpoint(options.redis_url, io);
      RedisSettings settings;
      settings.command_timeout = options.redis_timeout;
      auto shared = std::make_unique<RedisRoomStore>(io.get_executor(), endpoint, settings, limits);
      shared->start();
      shared_store = shared.get();
      armed_state = std::make_unique<RedisArmedState>(io.get_executor(), shared->commands());
      log_event("room_store", {{"kind", "redis"}, {"redis", endpoint.redacted()}});
      store = std::move(shared);
    }
    push = make_push_sender(options, io.get_executor(), push_tls, *armed_state);
    Router router(options, io.get_executor(), *store, *armed_state, *push,
                  shared_store ? &shared_store->commands() : nullptr);

    const std::unique_ptr<WebSite> site = make_web_site(options, argv[0]);
    ServerContext ctx{options, router, options.tls_cert.empty() ? nullptr : make_tls_context(options), site.get(), {}, {}};

    tcp::endpoint endpoint(asio::ip::make_address(options.address), options.port);
    tcp::acceptor acceptor(io);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);

    log_event("listening", {{"address", options.address},
                            {"port", acceptor.local_endpoint().port()},
                            {"tls", ctx.tls != nullptr},
                            {"data_dir", options.data_dir},
                            {"poll_hold_ms", options.poll_hold.count()},
                            {"poll_hold_spread", options.poll_hold_spread},
                            {"trusted_proxies", options.trusted_proxies.describe()},
                            {"guess_exempt_loopback", options.guess_exempt_loopback}});

    bool loop_failed = false;
    asio::co_spawn(io, accept_loop(acceptor, ctx), EssentialLoop(io, "accept", loop_failed));
    const auto sweep_every = std::min<std::chrono::milliseconds>(std::chrono::seconds(5), options.peer_timeout / 4);
    asio::co_spawn(io, sweep_loop(*store, router, ctx, sweep_every), EssentialLoop(io, "sweep", loop_failed));
    asio::co_spawn(io, armed_prune_loop(*armed_state, options.armed_retention),
                   EssentialLoop(io, "armed_prune", loop_failed));

    asio::signal_set hangups(io);
    if (ctx.tls) {
      hangups.add(SIGHUP);
      reload_tls_on_hangup(hangups, ctx);
    }

    asio::signal_set signals(io, SIGINT, SIGTERM);
    asio::steady_timer grace(io);
    signals.async_wait([&](const boost::system::error_code& ec, int) {
      if (ec) return;
      log_event("stopping");
      boost::system::error_code ignored;
      acceptor.close(ignored);
      hangups.cancel(ignored);
      router.release_all();  // held polls answer now instead of dying with the process
      grace.expires_after(std::chrono::milliseconds(500));
      grace.async_wait([&](const boost::system::error_code&) { io.stop(); });
    });

    io.run();
    if (shared_store) shared_store->stop();
    if (loop_failed) return 1;
    log_event("stopped");
  } catch (const std::exception& e) {
    log_event("fatal", {{"what", e.what()}});
    return 1;
  }
  return 0;
}
