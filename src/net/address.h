// Host-and-port address texts, as every socket operation takes and reports them.
//
// The form is "host:port"; an IPv6 literal is written in square brackets, "[::1]:5060". No
// lookup happens here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvane::net {

struct HostPort {
  std::string host;  // without brackets; may be empty (":80")
  uint16_t port = 0;
};

/// Splits "host:port" or "[v6]:port". Fails, with the reason only (callers put the operation
/// and the address in front), on a missing port ("missing port in address"), more than one
/// colon outside brackets ("too many colons in address": an IPv6 literal needs brackets), or
/// a port that is not a decimal number from 0 to 65535 ("invalid port").
Expected<HostPort> SplitHostPort(std::string_view address);

/// "host:port", with brackets around a host that contains a colon.
std::string JoinHostPort(std::string_view host, uint16_t port);

/// Whether `text` is a numeric IPv4 or IPv6 address (no brackets, no zone, no port).
bool IsIPAddress(std::string_view text);

/// The four bytes of the IPv4 address in `text`, also when it is written as an IPv4-mapped
/// IPv6 address ("::ffff:10.0.0.1"); nullopt for anything else.
std::optional<std::array<uint8_t, 4>> ParseIPv4(std::string_view text);

}  // namespace corvane::net
