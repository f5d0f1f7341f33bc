#include "config.hpp"

#include "redis_client.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/program_options.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace nidora::relay {

namespace po = boost::program_options;

namespace {

// Rounds to the nearest millisecond, so 2.5 gives 2500 and 0.0004 gives 0. The checks for positive
// durations therefore look at the converted value, where such a tiny setting is refused.
std::chrono::milliseconds seconds_to_ms(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000.0)));
}

// A default as a person writes it: 0.15, not the 0.14999999999999999 a double streams as.
std::string plain(double value) {
  std::ostringstream text;
  text << std::setprecision(6) << value;
  return text.str();
}

// Tries XDG_STATE_HOME, then HOME, and treats an empty variable like an unset one. With neither,
// the folder is relative to the working directory.
std::string default_data_dir() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
    return std::string(state) + "/nidora-relay";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::string(home) + "/.local/state/nidora-relay";
  }
  return "nidora-relay-data";
}

}  // namespace

ParseResult parse_options(int argc, const char* const argv[]) {
  Options o;
  double poll_hold = 20, peer_timeout = 60, history_age = 120, idle_timeout = 30, header_timeout = 10,
         request_timeout = 10;
  double redis_timeout = 2;
  double fcm_backoff = 1, fcm_backoff_max = 60, fcm_timeout = 10;
  unsigned backoff = 60, backoff_max = 3600;
  double armed_retention = static_cast<double>(o.armed_retention.count());
  int port = o.port;
  std::string config_path;
  std::vector<std::string> trusted_proxies;

  po::options_description desc("nidora-relay options");
  desc.add_options()
      ("help,h", "show this help")
      ("config", po::value(&config_path), "INI file with the same keys as the flags (flags win)")
      ("address", po::value(&o.address)->default_value(o.address), "listen address")
      ("port", po::value(&port)->default_value(port), "listen port (0 picks a free one)")
      ("tls-cert", po::value(&o.tls_cert), "PEM certificate chain; with --tls-key serves HTTPS")
      ("tls-key", po::value(&o.tls_key), "PEM private key")
      ("token", po::value<std::string>(), "access token (prefer NIDORA_RELAY_TOKEN or the config file: flags show in ps)")
      ("data-dir", po::value(&o.data_dir), "folder for the SQLite state (armed rooms, cursor epoch)")
      ("trusted-proxy", po::value(&trusted_proxies),
       "address or network (CIDR) of our reverse proxies, repeatable or comma-separated; their X-Forwarded-For names the client")
      ("redis-url", po::value(&o.redis_url), "share rooms with other relay processes through Redis: redis://[:password@]host:port[/db] (prefer the config file when it carries a password)")
      ("redis-timeout", po::value(&redis_timeout)->default_value(redis_timeout, plain(redis_timeout)), "seconds a Redis command may take before the request fails with 503")
      ("web-root", po::value(&o.web_root), "folder of the web app served at / (default: the built app beside the program, ../web or ../share/nidora/web)")
      ("no-web", po::bool_switch(&o.no_web), "serve the JSON endpoint only, not the web app")
      ("cors-origin", po::value(&o.cors_origin)->default_value(o.cors_origin), "Access-Control-Allow-Origin value")
      ("poll-hold", po::value(&poll_hold)->default_value(poll_hold, plain(poll_hold)), "seconds a poll is held open when nothing is due (max 24)")
      ("poll-hold-spread", po::value(&o.poll_hold_spread)->default_value(o.poll_hold_spread, plain(o.poll_hold_spread)),
       "fraction at the end of the hold over which held polls end at random, so they do not all end together (0 to 0.5)")
      ("peer-timeout", po::value(&peer_timeout)->default_value(peer_timeout, plain(peer_timeout)), "seconds without a request before a peer is forgotten")
      ("history-age", po::value(&history_age)->default_value(history_age, plain(history_age)), "seconds a room keeps a message")
      ("history-max", po::value(&o.history_max)->default_value(o.history_max), "messages a room keeps")
      ("max-rooms", po::value(&o.max_rooms)->default_value(o.max_rooms), "rooms held at once")
      ("max-rooms-per-address", po::value(&o.max_rooms_per_address)->default_value(o.max_rooms_per_address), "live rooms created from one address (IPv6: one /64); 0 = no limit")
      ("max-peers-per-room", po::value(&o.max_peers_per_room)->default_value(o.max_peers_per_room), "peers in one room")
      ("max-connections", po::value(&o.max_connections)->default_value(o.max_connections), "open connections at once")
      ("max-connections-per-address", po::value(&o.max_connections_per_address)->default_value(o.max_connections_per_address), "open connections from one address (IPv6: one /64); 0 = no limit")
      ("idle-timeout", po::value(&idle_timeout)->default_value(idle_timeout, plain(idle_timeout)), "seconds an idle keep-alive connection waits for its next request")
      ("header-timeout", po::value(&header_timeout)->default_value(header_timeout, plain(header_timeout)), "seconds for a whole request header, counted from its first byte (from the connection for its first request)")
      ("request-timeout", po::value(&request_timeout)->default_value(request_timeout, plain(request_timeout)), "seconds for reading a body, a TLS handshake or writing an answer")
      ("armed-retention", po::value(&armed_retention)->default_value(armed_retention, plain(armed_retention)),
       "seconds a room's armed state and push registrations are kept after its last use (set_armed, get_armed, motion_alert); 180 days by default")
      ("join-limit", po::value(&o.join_limit)->default_value(o.join_limit), "joins per minute and address before 429 (0 = off)")
      ("alert-limit", po::value(&o.alert_limit)->default_value(o.alert_limit), "motion alerts per minute and room before 429 (0 = off)")
      ("guess-limit", po::value(&o.guess_limit)->default_value(o.guess_limit), "PIN guesses per minute and address before 429 (0 = off)")
      ("guess-backoff", po::value(&backoff)->default_value(backoff), "first refusal period in seconds; doubles on each repeat")
      ("guess-backoff-max", po::value(&backoff_max)->default_value(backoff_max), "longest refusal period in seconds")
      ("guess-exempt-loopback", po::bool_switch(&o.guess_exempt_loopback), "spare clients on this machine (127.0.0.0/8, ::1) the guess limit and the join budget; for a local relay only")
      ("fcm-key-file", po::value(&o.fcm_key_file), "service-account key (JSON) of the push service; without it alerts are only logged")
      ("fcm-project", po::value(&o.fcm_project), "push service project id (default: the key's project_id)")
      ("fcm-endpoint", po::value(&o.fcm_endpoint)->default_value(o.fcm_endpoint), "push service base URL (https)")
      ("fcm-token-uri", po::value(&o.fcm_token_uri), "OAuth2 token endpoint (default: the key's token_uri)")
      ("fcm-ca-file", po::value(&o.fcm_ca_file), "PEM CA certificates to trust for the push service instead of the system's")
      ("fcm-attempts", po::value(&o.fcm_attempts)->default_value(o.fcm_attempts), "tries per device on 429, 5xx and network errors")
      ("fcm-backoff", po::value(&fcm_backoff)->default_value(fcm_backoff, plain(fcm_backoff)), "seconds before the second try, doubled after each")
      ("fcm-backoff-max", po::value(&fcm_backoff_max)->default_value(fcm_backoff_max, plain(fcm_backoff_max)), "longest wait between tries in seconds; a longer Retry-After gives up")
      ("fcm-timeout", po::value(&fcm_timeout)->default_value(fcm_timeout, plain(fcm_timeout)), "seconds for one request to the push service");

  ParseResult result;
  try {
    po::variables_map vm;
    po::store(po::parse_command_line(argc, argv, desc), vm);
    if (vm.count("help")) {
      std::ostringstream out;
      out << desc;
      result.message = out.str();
      return result;
    }
    if (vm.count("config")) {
      std::ifstream file(vm["config"].as<std::string>());
      if (!file) {
        result.exit_code = 2;
        result.message = "cannot read config file";
        return result;
      }
      po::store(po::parse_config_file(file, desc), vm);
    }
    po::notify(vm);

    if (vm.count("token")) {
      o.token = vm["token"].as<std::string>();
    } else if (const char* env = std::getenv("NIDORA_RELAY_TOKEN"); env && *env) {
      o.token = env;
    }
  } catch (const std::exception& e) {
    result.exit_code = 2;
    result.message = e.what();
    return result;
  }

  auto refuse = [&](std::string why) {
    result.exit_code = 2;
    result.message = std::move(why);
    return result;
  };
  if (port < 0 || port > 65535) return refuse("--port must be 0..65535");
  o.port = static_cast<std::uint16_t>(port);
  if (o.token.empty()) return refuse("the access token must not be empty");
  if (o.no_web && !o.web_root.empty()) return refuse("--web-root and --no-web exclude each other");
  if (o.tls_cert.empty() != o.tls_key.empty()) return refuse("--tls-cert and --tls-key go together");
  o.poll_hold = seconds_to_ms(poll_hold);
  o.peer_timeout = seconds_to_ms(peer_timeout);
  o.history_age = seconds_to_ms(history_age);
  o.idle_timeout = seconds_to_ms(idle_timeout);
  o.header_timeout = seconds_to_ms(header_timeout);
  o.request_timeout = seconds_to_ms(request_timeout);
  if (!(armed_retention >= 1)) return refuse("--armed-retention must be at least 1 second");
  o.armed_retention = std::chrono::seconds(std::llround(armed_retention));
  o.guess_backoff = std::chrono::seconds(backoff);
  o.guess_backoff_max = std::chrono::seconds(backoff_max);
  if (o.poll_hold <= std::chrono::milliseconds(0) || o.poll_hold > kMaxPollHold)
    return refuse("--poll-hold must be above 0 and at most 24 seconds (clients give up at 25)");
  if (!(o.poll_hold_spread >= 0 && o.poll_hold_spread <= 0.5))
    return refuse("--poll-hold-spread must be a fraction from 0 to 0.5");
  if (o.peer_timeout <= o.poll_hold)
    return refuse("--peer-timeout must be longer than --poll-hold, or parked peers would be forgotten");
  if (o.history_age <= std::chrono::milliseconds(0) || o.history_max == 0)
    return refuse("--history-age and --history-max must be positive");
  if (o.idle_timeout <= std::chrono::milliseconds(0) || o.header_timeout <= std::chrono::milliseconds(0) ||
      o.request_timeout <= std::chrono::milliseconds(0))
    return refuse("timeouts must be positive");
  if (o.max_rooms == 0 || o.max_peers_per_room < 2 || o.max_connections == 0)
    return refuse("--max-rooms, --max-connections must be positive and --max-peers-per-room at least 2");
  if (o.guess_backoff.count() == 0 || o.guess_backoff_max < o.guess_backoff)
    return refuse("--guess-backoff must be positive and not above --guess-backoff-max");
  try {
    o.trusted_proxies = TrustedProxies::parse(trusted_proxies);
  } catch (const std::invalid_argument& e) {
    return refuse(e.what());
  }
  o.redis_timeout = seconds_to_ms(redis_timeout);
  if (!o.redis_url.empty()) {
    std::string why;
    if (!parse_redis_url(o.redis_url, &why)) return refuse("--redis-url: " + why);
    // A held poll's last look at the store may start just before the hold ends.
    if (o.redis_timeout <= std::chrono::milliseconds(0) || o.poll_hold + o.redis_timeout > kMaxPollHold)
      return refuse("--redis-timeout must be above 0, and with --poll-hold at most 24 seconds (clients give up at 25)");
  }
  o.fcm_backoff = seconds_to_ms(fcm_backoff);
  o.fcm_backoff_max = seconds_to_ms(fcm_backoff_max);
  o.fcm_timeout = seconds_to_ms(fcm_timeout);
  if (o.fcm_attempts == 0 || o.fcm_timeout <= std::chrono::milliseconds(0) ||
      o.fcm_backoff <= std::chrono::milliseconds(0) || o.fcm_backoff_max < o.fcm_backoff)
    return refuse("--fcm-attempts and --fcm-timeout must be positive, --fcm-backoff positive and not above --fcm-backoff-max");
  if (o.data_dir.empty()) o.data_dir = default_data_dir();
  result.options = std::move(o);
  return result;
}

}  // namespace nidora::relay
