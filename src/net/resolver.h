// Name resolution through the system resolver (hosts file, DNS, whatever the platform uses).
//
// The platform's lookup calls cannot be interrupted, so they run on a worker thread and the
// caller stops waiting as soon as its context ends; the abandoned lookup finishes on its own.
// There is no time-out beyond the context's and the resolver's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/context.h"

namespace corvane::net {

/// True when `host` is an IPv4 dotted-decimal or an IPv6 literal (without brackets or zone).
bool IsIPLiteral(std::string_view host);

/// All addresses of `host` (every address family), as numeric texts in the resolver's order
/// without repeats. An IP literal is returned as it is, without a lookup. Errors:
/// "lookup <host>: <resolver text>" (for example "Name or service not known"), or the
/// context's text after "lookup <host>: " when it ends first.
Expected<std::vector<std::string>> LookupHost(const Context& ctx, const std::string& host);

/// The endpoint a connected UDP socket to `address` ("host:port") would use: the first of
/// LookupHost's addresses joined with the port, as an IP literal ("[v6]:port" for IPv6).
/// Errors: the address format error, or LookupHost's.
Expected<std::string> ResolveUDPAddr(const Context& ctx, std::string_view address);

/// The name registered for the IP literal `ip` (reverse lookup), without a trailing dot.
/// Errors as LookupHost.
Expected<std::string> LookupAddr(const Context& ctx, const std::string& ip);

}  // namespace corvane::net
