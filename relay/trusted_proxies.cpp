/*
 * Decides which peers are the relay's own proxies and finds the client behind them. The option's
 * entries are parsed once into networks, each an address family, leading bytes and a prefix
 * length. Matching a peer and walking the forwarded addresses both go through the same containment
 * test. Addresses are normalised before they are stored or compared, so both sides have the same
 * form.
 */
#include "trusted_proxies.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace nidora::relay {

namespace ip = boost::asio::ip;

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A dual-stack listener sees IPv4 clients as ::ffff:a.b.c.d; they are matched as IPv4.
ip::address plain(const ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, a.to_v6());
  return a;
}

std::optional<ip::address> read_address(std::string_view text) {
  boost::system::error_code ec;
  const auto a = ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return plain(a);
}

// Compares whole bytes first, then the leading bits of the next one. For /20 that is two bytes and
// a mask of 0xf0 on the third.
bool prefix_matches(const unsigned char* a, const unsigned char* b, unsigned prefix) {
  const unsigned whole = prefix / 8, rest = prefix % 8;
  if (!std::equal(a, a + whole, b)) return false;
  // Needed for /128 too, where a[whole] would lie past the 16 bytes.
  if (rest == 0) return true;
  const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

template <class F>
void for_each_item(std::string_view list, F&& f) {
  // Empty items are passed on, not skipped: "a,,b" gives three items and an empty list gives one.
  // Both callers reject them.
  for (;;) {
    const auto comma = list.find(',');
    f(trimmed(list.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

TrustedProxies::Network TrustedProxies::parse_one(std::string_view text) {
  const std::string shown(text);
  if (text.empty()) throw std::invalid_argument("--trusted-proxy has an empty entry");
  const auto slash = text.find('/');
  const auto address = read_address(text.substr(0, slash));
  if (!address)
    throw std::invalid_argument("--trusted-proxy \"" + shown + "\" is not an IP address or network (address/prefix)");
  Network n;
  n.v6 = address->is_v6();
  const unsigned bits = n.v6 ? 128 : 32;
  if (n.v6) {
    const auto b = address->to_v6().to_bytes();
    std::copy(b.begin(), b.end(), n.bytes.begin());
  } else {
    const auto b = address->to_v4().to_bytes();
    std::copy(b.begin(), b.end(), n.bytes.begin());
  }
  n.prefix = bits;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    unsigned prefix = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    // from_chars stops at the first non-digit, so comparing end refuses "24x"; an overflowing
    // number sets ec.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || prefix > bits)
      throw std::invalid_argument("--trusted-proxy \"" + shown + "\": the prefix length must be 0 to " +
                                  std::to_string(bits));
    // An address with bits past its prefix is most likely a typo for a single proxy or for
    // another network: trusting the wrong machines is worse than refusing to start.
    auto network = n.bytes;
    for (unsigned i = prefix; i < bits; ++i) network[i / 8] &= static_cast<unsigned char>(~(0x80u >> (i % 8)));
    if (network != n.bytes)
      throw std::invalid_argument("--trusted-proxy \"" + shown + "\" has address bits set past its /" +
                                  std::to_string(prefix) + " prefix");
    n.prefix = prefix;
  }
  return n;
}

TrustedProxies TrustedProxies::parse(const std::vector<std::string>& entries) {
  TrustedProxies out;
  for (const auto& entry : entries)
    for_each_item(entry, [&](std::string_view item) { out.networks_.push_back(parse_one(item)); });
  return out;
}

bool TrustedProxies::contains(const ip::address& address) const {
  const ip::address a = plain(address);
  std::array<unsigned char, 16> bytes{};
  if (a.is_v6()) {
    const auto b = a.to_v6().to_bytes();
    std::copy(b.begin(), b.end(), bytes.begin());
  } else {
    const auto b = a.to_v4().to_bytes();
    std::copy(b.begin(), b.end(), bytes.begin());
  }
  // The family must match first, since IPv4 fills only the first four bytes and a /0 would
  // otherwise match both families.
  return std::any_of(networks_.begin(), networks_.end(), [&](const Network& n) {
    return n.v6 == a.is_v6() && prefix_matches(n.bytes.data(), bytes.data(), n.prefix);
  });
}

std::optional<ip::address> TrustedProxies::forwarded_client(const std::vector<std::string_view>& header_values) const {
  std::vector<std::string_view> items;
  for (auto value : header_values) for_each_item(value, [&](std::string_view item) { items.push_back(item); });
  std::optional<ip::address> furthest;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    furthest = read_address(*it);
    // An unreadable item ends the walk without a result, because whatever stands left of it can't
    // be tied to a known hop.
    if (!furthest) return std::nullopt;
    if (!contains(*furthest)) return furthest;
  }
  // Reached when every item is one of our proxies, giving the leftmost, or when there were no
  // items, giving nothing.
  return furthest;
}

std::vector<std::string> TrustedProxies::describe() const {
  std::vector<std::string> out;
  for (const auto& n : networks_) {
    std::string text;
    if (n.v6) {
      ip::address_v6::bytes_type b;
      std::copy(n.bytes.begin(), n.bytes.end(), b.begin());
      text = ip::address_v6(b).to_string();
    } else {
      text = ip::address_v4({n.bytes[0], n.bytes[1], n.bytes[2], n.bytes[3]}).to_string();
    }
    out.push_back(text + "/" + std::to_string(n.prefix));
  }
  return out;
}

}  // namespace nidora::relay
