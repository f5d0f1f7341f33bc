#pragma once
// The reverse proxies in front of the relay: single addresses or networks, IPv4 and IPv6. Only a
// connection from one of them may name its client in X-Forwarded-For.

#include <boost/asio/ip/address.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nidora::relay {

class TrustedProxies {
 public:
  // Each entry is an address or a comma-separated list of addresses and networks
  // ("10.0.0.0/8, 2001:db8::/32, 192.0.2.7"). Throws std::invalid_argument naming the entry
  // that is not one.
  static TrustedProxies parse(const std::vector<std::string>& entries);

  bool empty() const { return networks_.empty(); }
  bool contains(const boost::asio::ip::address& address) const;

  // The client a request from one of our proxies stands for. `header_values` are the request's
  // X-Forwarded-For fields in order, read as one list: each proxy appends the address it was
  // reached from, so walking from the right, the first address that is not one of ours is the
  // client; whatever stands left of it was written by the client and proves nothing. When every
  // entry is ours, the left-most is the furthest known origin. Nothing when the list is empty or
  // an entry that is read is not an address.
  std::optional<boost::asio::ip::address> forwarded_client(const std::vector<std::string_view>& header_values) const;

  // The networks in canonical form ("192.0.2.0/24"), for the start-up log.
  std::vector<std::string> describe() const;

 private:
  struct Network {
    bool v6 = false;
    std::array<unsigned char, 16> bytes{};  // IPv4 uses the first four
    unsigned prefix = 0;
  };
  static Network parse_one(std::string_view text);
  std::vector<Network> networks_;
};

}  // namespace nidora::relay
