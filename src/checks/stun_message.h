// STUN Binding messages (RFC 5389): the 20-byte request the NAT probe sends and the reading of
// the mapped address from a server's answer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvane::checks {

using STUNTransactionID = std::array<uint8_t, 12>;

/// The fixed value of bytes 4-7 of every RFC 5389 message, also the XOR key of the mapped
/// address.
inline constexpr uint32_t kSTUNMagicCookie = 0x2112A442;

/// A new transaction ID from the system's cryptographic source, so an off-path sender cannot
/// guess which answers the probe will accept.
STUNTransactionID newSTUNTransactionID();

/// The Binding request: type 0x0001, length 0, the magic cookie and `id`; no attributes.
std::string buildSTUNBindingRequest(const STUNTransactionID& id);

/// The transaction ID of a message of at least 20 bytes (bytes 8-19).
STUNTransactionID stunTransactionIDOf(std::string_view message);

struct STUNMappedAddress {
  std::array<uint8_t, 4> ip{};
  uint16_t port = 0;

  std::string IPText() const;
};

/// The external IPv4 address and port that a Binding Success Response reports: the
/// XOR-MAPPED-ADDRESS when present, else the MAPPED-ADDRESS (a later attribute of a type
/// replaces an earlier one; IPv6 families are skipped). The attribute walk never reads past the
/// datagram or the declared message length, and stops at an attribute that runs past the end.
/// Errors: "STUN response too short (%d bytes)", "unexpected STUN message type 0x%04x",
/// "no mapped address in STUN response".
Expected<STUNMappedAddress> parseSTUNMappedAddress(std::string_view datagram);

}  // namespace corvane::checks
