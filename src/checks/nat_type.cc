/*
 * Classifies the NAT situation from an external IP address. InPrivateNATRange parses the address
 * as IPv4 and masks it against four fixed ranges. detectNATType then checks the address in a fixed
 * order: whether it is an IP at all, whether it lies in a private range, whether it matches a
 * local interface address, and whether a peer saw a different host. The two-argument overload
 * enumerates the interfaces on every call; the three-argument one takes the list so that tests can
 * supply it.
 */
#include "checks/nat_type.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "net/address.h"
#include "net/interfaces.h"

namespace corvane::checks {
namespace {

// An IPv4 network as four address bytes and a prefix length.
struct Network {
  std::array<uint8_t, 4> base;
  int prefix;
};

constexpr std::array<Network, 4> kPrivateNATRanges = {{
    {{10, 0, 0, 0}, 8},
    {{172, 16, 0, 0}, 12},
    {{192, 168, 0, 0}, 16},
    {{100, 64, 0, 0}, 10},
}};

uint32_t ToUint(const std::array<uint8_t, 4>& b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

bool Contains(const Network& net, const std::array<uint8_t, 4>& ip) {
  const uint32_t mask = ~uint32_t{0} << (32 - net.prefix);
  return (ToUint(ip) & mask) == (ToUint(net.base) & mask);
}

// Flattens the text form of every address of every interface; an enumeration error is passed
// through unchanged.
Expected<std::vector<std::string>> LocalIPs() {
  auto interfaces = net::Interfaces();
  if (!interfaces) return std::unexpected(interfaces.error());
  std::vector<std::string> ips;
  for (const net::Interface& iface : *interfaces) {
    for (const net::InterfaceAddress& a : iface.addresses) ips.push_back(a.ip);
  }
  return ips;
}

}  // namespace

bool InPrivateNATRange(std::string_view ip) {
  // Anything that does not parse as IPv4, IPv6 included, is never in a private range.
  auto v4 = net::ParseIPv4(ip);
  return v4 &&
         std::ranges::any_of(kPrivateNATRanges, [&](const Network& n) { return Contains(n, *v4); });
}

NATClassification detectNATType(std::string_view external_ip, std::string_view peer_udp,
                                const Expected<std::vector<std::string>>& local_ips) {
  if (external_ip.empty() || !net::IsIPAddress(external_ip)) return {"unknown", false};
  if (InPrivateNATRange(external_ip)) return {"double_nat", true};
  // Compares exact text, so an IPv6 address matches only if it is written the same way the
  // interface reports it.
  if (local_ips && std::ranges::find(*local_ips, external_ip) != local_ips->end()) {
    return {"none", false};
  }
  if (!peer_udp.empty()) {
    // A peer value that fails to split, or has an empty host, is ignored, and the address falls
    // through to plain "nat".
    auto peer = net::SplitHostPort(peer_udp);
    if (peer && !peer->host.empty() && peer->host != external_ip) {
      return {"symmetric_nat", true};
    }
  }
  return {"nat", true};
}

NATClassification detectNATType(std::string_view external_ip, std::string_view peer_udp) {
  // Enumerates the interfaces again on each call.
  return detectNATType(external_ip, peer_udp, LocalIPs());
}

}  // namespace corvane::checks
