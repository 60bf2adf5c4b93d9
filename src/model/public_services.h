// The public internet services that some checks talk to: time servers, STUN servers, what-is-
// my-IP services and DNS resolvers. They are not the provider's and no template names them, so
// they live in one table with the real public names as defaults; a site with its own NTP server,
// a restricted network, the tests and the simulated site replace them through the configuration.
#pragma once

#include <string>
#include <vector>

namespace corvane::model {

struct PublicServices {
  /// "host" or "host:port" (port 123 when absent), asked all at once; the first in this order
  /// that answers is used.
  std::vector<std::string> NTPServers;
  /// "host:port" of a STUN server outside the RTP range: answers here but not from the RTP-range
  /// server mean the firewall passes general UDP and blocks the media ports.
  std::string STUNGeneral;
  /// "host:port" of a STUN server on a port inside the RTP range (10000-65000).
  std::string STUNRTPRange;
  /// HTTPS URLs that answer a GET with the caller's public address as plain text, in order.
  std::vector<std::string> PublicIPServices;
  /// "host:port" of resolvers asked over UDP, to tell a block of the media ports apart from a
  /// block of all UDP.
  std::vector<std::string> DNSResolvers;
  /// The host name asked for in that query.
  std::string DNSQueryName;

  friend bool operator==(const PublicServices&, const PublicServices&) = default;
};

/// The production table: the NTP Pool, Cloudflare's and Google's time services; Cloudflare's
/// STUN server on 3478 and Google's on 19302 (inside the RTP range); ipify and icanhazip;
/// Google's and Cloudflare's public resolvers.
PublicServices DefaultPublicServices();

}  // namespace corvane::model
