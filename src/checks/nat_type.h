// The NAT classification of an external address, shared by the STUN, UDP media and VPS checks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace corvane::checks {

struct NATClassification {
  std::string type;  // "unknown", "double_nat", "none", "symmetric_nat" or "nat"
  bool behind_nat = false;

  friend bool operator==(const NATClassification&, const NATClassification&) = default;
};

/// Whether `ip` lies in 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 or the carrier-grade NAT range
/// 100.64.0.0/10. An external address seen there means a second NAT between the site and the
/// internet, so the carrier-grade range is treated exactly like the RFC 1918 ones.
bool InPrivateNATRange(std::string_view ip);

/// Classifies the external IP that a peer on the internet saw, first matching step:
/// not an IP: ("unknown", false); in a private range: ("double_nat", true); held by one of the
/// PC's interfaces (exact text): ("none", false); `peer_udp` ("host:port" at which a peer saw
/// this PC's UDP packets) given with a host that differs from `external_ip`:
/// ("symmetric_nat", true); otherwise ("nat", true).
NATClassification detectNATType(std::string_view external_ip, std::string_view peer_udp);

/// The same with the PC's interface addresses given; an enumeration error skips the
/// interface step.
NATClassification detectNATType(std::string_view external_ip, std::string_view peer_udp,
                                const Expected<std::vector<std::string>>& local_ips);

}  // namespace corvane::checks
