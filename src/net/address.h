// Host-and-port address texts, as every socket operation takes and reports them.
//
// The form is "host:port"; an IPv6 literal is written in square brackets, "[::1]:5060". No
// lookup happens here.
#pragma once

#include <cstdint>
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

}  // namespace corvane::net
