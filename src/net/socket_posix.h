// Internal helpers shared by the POSIX socket, resolver and process sources. Not part of the
// net interface: other layers never include it.
#pragma once

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/context.h"
#include "net/native_socket.h"

namespace corvane::net::posix {

/// strerror's text for `err`, safe to call from several threads.
std::string ErrnoText(int err);

/// An owned descriptor, closed on destruction: on POSIX the socket owner serves every
/// descriptor.
using ScopedFd = SocketHandle;

/// Waits until `fd` has one of `events`, the deadline passes ("i/o timeout"), or the context
/// ends (its own text). One poll() over the descriptor and the context's cancel descriptor, so
/// a cancellation wakes it at once.
Expected<void> WaitReady(const Context& ctx, int fd, short events,
                         std::optional<Clock::time_point> deadline);

struct Endpoint {
  sockaddr_storage addr{};
  socklen_t len = 0;
  const sockaddr* sa() const { return reinterpret_cast<const sockaddr*>(&addr); }
  int family() const { return addr.ss_family; }
};

/// "ip:port" ("[v6]:port") of a socket address; "" for a family other than IPv4 and IPv6.
std::string EndpointText(const sockaddr* sa, socklen_t len);

/// The local address of a socket as EndpointText writes it; "" when it has none.
std::string LocalText(int fd);

/// The numeric text of the address without the port.
std::string EndpointIP(const sockaddr* sa, socklen_t len);

/// Reads an IP literal and a port, without any lookup. nullopt when `host` is no IP literal.
std::optional<Endpoint> LiteralEndpoint(const std::string& host, uint16_t port);

/// The endpoints of `host` at `port`: the literal itself, or the system resolver's addresses
/// in its order (all families), looked up on a worker so that the context bounds the wait.
/// Error: "lookup <host>: <resolver text>".
Expected<std::vector<Endpoint>> ResolveEndpoints(const Context& ctx, const std::string& host,
                                                 uint16_t port);

}  // namespace corvane::net::posix
