#pragma once
// Relay options: command-line flags, then an optional INI-style config file with the same keys.

#include "trusted_proxies.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nidora::relay {

// Live rooms one address (IPv6: one /64) may have created. A household has a few camera stations,
// each holding one room, and a viewer that arrives before its station holds one for a while: 8
// leaves room for both, while filling the 100,000-room table takes 12,500 addresses.
constexpr std::size_t kDefaultMaxRoomsPerAddress = 8;

struct Options {
  std::string address = "127.0.0.1";
  std::uint16_t port = 8080;
  std::string tls_cert;  // HTTPS when both cert and key are given
  std::string tls_key;
  std::string token = "lanternmoss4817";
  std::string data_dir;  // SQLite lives here; defaults to ~/.local/state/nidora-relay
  std::string cors_origin = "*";
  // The web app's folder; empty looks for the built one beside the program (find_web_root).
  std::string web_root;
  bool no_web = false;  // serve the JSON endpoint only
  TrustedProxies trusted_proxies;  // our reverse proxies, whose X-Forwarded-For is believed

  // Rooms shared with other relay processes through Redis (redis://host:port[/db]); empty keeps
  // them in this process.
  std::string redis_url;
  std::chrono::milliseconds redis_timeout{2'000};  // a Redis command without an answer by then fails

  std::chrono::milliseconds poll_hold{20'000};
  // Polls parked together would all expire together, and answering the burst delays the wake-ups
  // around it: each held poll ends at a random point in the last part of the hold (a fraction).
  double poll_hold_spread = 0.15;
  std::chrono::milliseconds peer_timeout{60'000};
  std::chrono::milliseconds history_age{120'000};
  std::size_t history_max = 256;
  std::size_t max_rooms = 100'000;
  std::size_t max_peers_per_room = 32;
  std::size_t max_rooms_per_address = kDefaultMaxRoomsPerAddress;  // 0 = no limit
  std::size_t max_connections = 20'000;
  // A household behind one address: a few devices, each with a relay client per camera holding
  // a poll and a send connection, plus the alert requests. 0 = no per-address limit.
  std::size_t max_connections_per_address = 64;
  // A room's armed state and push registrations go once nobody has armed, disarmed, asked about
  // or alerted for it this long.
  std::chrono::seconds armed_retention{std::chrono::hours(24 * 180)};

  std::chrono::milliseconds idle_timeout{30'000};     // keep-alive wait for the next request
  std::chrono::milliseconds header_timeout{10'000};   // a request header, once begun (or a new connection's first)
  std::chrono::milliseconds request_timeout{10'000};  // reading one request's body, writing an answer

  unsigned join_limit = 60;   // joins per minute and address; 0 turns it off
  unsigned alert_limit = 6;   // motion alerts per minute and room; 0 turns it off
  unsigned guess_limit = 8;  // PIN guesses per minute and address; 0 turns the limiter off
  std::chrono::seconds guess_backoff{60};
  std::chrono::seconds guess_backoff_max{3600};
  // For a relay that serves this machine only (trying things out): clients on loopback are
  // spared the guess limit and the join budget.
  bool guess_exempt_loopback = false;

  // Push delivery through the push service's HTTP v1 API; alerts are only logged without a key file.
  std::string fcm_key_file;   // service-account key (JSON); a secret
  std::string fcm_project;    // defaults to the key's project_id
  std::string fcm_endpoint = "https://fcm.googleapis.com";
  std::string fcm_token_uri;  // defaults to the key's token_uri
  std::string fcm_ca_file;    // trust these CAs instead of the system's
  unsigned fcm_attempts = 5;
  std::chrono::milliseconds fcm_backoff{1'000};
  std::chrono::milliseconds fcm_backoff_max{60'000};
  std::chrono::milliseconds fcm_timeout{10'000};
};

// Hold time must stay below the client's 25 s request limit.
inline constexpr std::chrono::milliseconds kMaxPollHold{24'000};

struct ParseResult {
  std::optional<Options> options;  // empty when the program should exit
  int exit_code = 0;
  std::string message;  // help text or the reason for refusing the options
};

ParseResult parse_options(int argc, const char* const argv[]);

}  // namespace nidora::relay
