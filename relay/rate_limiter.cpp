/*
 * Limits events per address with token buckets that are refilled from the elapsed time whenever
 * they are used, so no timer is needed. GuessLimiter adds a refusal period that grows with
 * repeated overruns, and a short list of rooms exempt from it; RateBucket only tells how long to
 * wait. refused_for() changes nothing and spend_guess() does not look at a running refusal, so a
 * caller has to ask the first before using the second.
 */
#include "rate_limiter.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cmath>

namespace nidora::relay {

// An address seen for the first time starts with a full bucket, so its first per_minute guesses
// pass even in one burst.
GuessLimiter::Entry& GuessLimiter::entry(const std::string& address, Clock::time_point now) {
  return entries_.touch(address, [&] {
    Entry e;
    e.tokens = config_.per_minute;
    e.refilled = now;
    return e;
  });
}

bool GuessLimiter::knows(const Entry& e, const std::string& room, Clock::time_point now) const {
  return std::any_of(e.known.begin(), e.known.end(),
                     [&](const auto& k) { return k.first == room && now - k.second < kKnownFor; });
}

bool GuessLimiter::knows(const std::string& address, const std::string& room, Clock::time_point now) const {
  const Entry* e = entries_.find(address);
  return e != nullptr && knows(*e, room, now);
}

std::int64_t GuessLimiter::refused_for(const std::string& address, const std::string& room, Clock::time_point now) {
  if (config_.per_minute == 0) return 0;
  const Entry* found = entries_.find(address);
  if (found == nullptr) return 0;
  const Entry& e = *found;
  if (now >= e.blocked_until || knows(e, room, now)) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(e.blocked_until - now).count();
  // Rounded up, and at least 1 because 0 means allowed: 1500 ms gives 2, and a rest below one
  // millisecond still gives 1.
  return std::max<std::int64_t>(1, (left + 999) / 1000);
}

bool GuessLimiter::spend_guess(const std::string& address, Clock::time_point now) {
  if (config_.per_minute == 0) return true;
  Entry& e = entry(address, now);
  const double elapsed = std::chrono::duration<double>(now - e.refilled).count();
  // At 8 per minute one token comes back every 7.5 seconds, and a long pause never saves up more
  // than 8.
  e.tokens = std::min<double>(config_.per_minute, e.tokens + elapsed * config_.per_minute / 60.0);
  e.refilled = now;
  if (e.tokens >= 1.0) {
    e.tokens -= 1.0;
    return true;
  }
  // A quiet spell as long as the longest refusal forgives earlier strikes.
  if (e.strikes > 0 && now - e.last_block > config_.backoff_max + config_.backoff_max) e.strikes = 0;
  // With the default settings the refusals last 60, 120, 240, 480, 960, 1920 and then 3600
  // seconds. The capped exponent keeps the factor finite however many strikes pile up.
  const double factor = std::pow(2.0, std::min(e.strikes, 20u));
  const auto period = std::min<std::chrono::seconds>(
      config_.backoff_max, std::chrono::seconds(static_cast<std::int64_t>(config_.backoff.count() * factor)));
  ++e.strikes;
  e.last_block = now;
  // A new strike never shortens a refusal that already reaches further.
  e.blocked_until = std::max(e.blocked_until, now + period);
  return false;
}

void GuessLimiter::remember_room(const std::string& address, const std::string& room, Clock::time_point now) {
  if (config_.per_minute == 0) return;
  Entry& e = entry(address, now);
  for (auto& k : e.known) {
    if (k.first == room) {
      k.second = now;
      return;
    }
  }
  // A full list gives up the room whose last meeting lies furthest back.
  if (e.known.size() >= kKnownRooms) {
    e.known.erase(std::min_element(e.known.begin(), e.known.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  e.known.emplace_back(room, now);
}

void GuessLimiter::prune(Clock::time_point now) {
  entries_.erase_if([&](Entry& e) {
    std::erase_if(e.known, [&](const auto& k) { return now - k.second >= kKnownFor; });
    const double elapsed = std::chrono::duration<double>(now - e.refilled).count();
    const bool full = e.tokens + elapsed * config_.per_minute / 60.0 >= config_.per_minute;
    const bool forgiven = e.strikes == 0 || now - e.last_block > config_.backoff_max + config_.backoff_max;
    // An entry goes only when it holds nothing a fresh one would lack: the bucket is full again,
    // no strike still counts, no refusal runs and no room is remembered.
    return full && forgiven && now >= e.blocked_until && e.known.empty();
  });
}

// Works out the refill without storing it, so prune() can test a bucket without changing it.
double RateBucket::level(const std::pair<double, Clock::time_point>& b, Clock::time_point now) const {
  const double elapsed = std::chrono::duration<double>(now - b.second).count();
  return std::min<double>(per_minute_, b.first + elapsed * per_minute_ / 60.0);
}

std::int64_t RateBucket::spend(const std::string& address, Clock::time_point now) {
  if (per_minute_ == 0) return 0;
  auto& b = buckets_.touch(address, [&] { return std::pair{static_cast<double>(per_minute_), now}; });
  b.first = level(b, now);
  b.second = now;
  if (b.first >= 1.0) {
    b.first -= 1.0;
    return 0;
  }
  // With 20 per minute and 0.4 tokens left this is ceil(0.6 * 60 / 20) = 2. Fewer than one token
  // is left here, so the result is at least 1.
  return static_cast<std::int64_t>(std::ceil((1.0 - b.first) * 60.0 / per_minute_));
}

void RateBucket::prune(Clock::time_point now) {
  // A full bucket equals the one spend() would create, so dropping it forgets nothing.
  buckets_.erase_if([&](const auto& b) { return level(b, now) >= per_minute_; });
}

std::string address_key(const std::string& ip) {
  boost::system::error_code ec;
  auto addr = boost::asio::ip::make_address(ip, ec);
  // Text that does not parse as an address is counted under itself.
  if (ec) return ip;
  if (addr.is_v6()) {
    auto v6 = addr.to_v6();
    // A mapped address shares the key of its plain IPv4 form, so a client has one budget whichever
    // way it connects.
    if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
  }
  return addr.to_string();
}

bool is_loopback(const std::string& ip) {
  boost::system::error_code ec;
  auto addr = boost::asio::ip::make_address(ip, ec);
  if (ec) return false;
  // Unwrapped first, because the IPv6 loopback test does not match mapped IPv4 addresses.
  if (addr.is_v6() && addr.to_v6().is_v4_mapped())
    addr = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, addr.to_v6());
  return addr.is_loopback();
}

}  // namespace nidora::relay
