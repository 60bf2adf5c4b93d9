/*
 * Implements the POSIX helpers: descriptor ownership, errno text, a poll-based wait that wakes on
 * readiness, deadline or cancellation, and conversions between socket addresses and their text.
 */
#include "net/socket_posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/address.h"

namespace corvane::net {

// Any descriptor already held is closed before the new one is taken.
void SocketHandle::Reset(NativeSocket socket) {
  if (socket_ != kNoSocket) ::close(socket_);
  socket_ = socket;
}

}  // namespace corvane::net

namespace corvane::net::posix {

std::string ErrnoText(int err) {
  char buffer[256];
  // The GNU form returns either the buffer or a static string.
  return strerror_r(err, buffer, sizeof buffer);
}

Expected<void> WaitReady(const Context& ctx, int fd, short events,
                         std::optional<Clock::time_point> deadline) {
  const int cancel_fd = ctx.CancelFd();
  while (true) {
    // Checked on every pass, so a wake-up from the cancel descriptor ends the loop here.
    if (auto err = ctx.Err()) return std::unexpected(*err);
    // Without a deadline of its own the wait is bounded only by the context; the hour is
    // merely the longest single poll().
    Clock::duration limit = std::chrono::hours(1);
    if (deadline) {
      // Example: 50 ms left gives a 50 ms poll; once it times out, the next pass finds no time
      // left and reports "i/o timeout".
      limit = *deadline - Clock::now();
      if (limit <= Clock::duration::zero()) return Fail("i/o timeout");
    }
    pollfd fds[2] = {{fd, events, 0}, {cancel_fd, POLLIN, 0}};
    // Without a cancel descriptor only `fd` is polled.
    int n = poll(fds, cancel_fd >= 0 ? 2 : 1, ctx.PollTimeoutMs(limit));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("poll: {}", ErrnoText(errno));
    }
    // Errors and hang-ups count as ready: the following call reports them.
    if (fds[0].revents != 0) return {};
  }
}

std::string EndpointIP(const sockaddr* sa, socklen_t len) {
  char host[NI_MAXHOST];
  // Failure yields "" rather than an error.
  if (getnameinfo(sa, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "";
  return host;
}

std::string EndpointText(const sockaddr* sa, socklen_t len) {
  uint16_t port = 0;
  // The port comes from the family's own structure, converted to host order.
  if (sa->sa_family == AF_INET) {
    port = ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
  } else if (sa->sa_family == AF_INET6) {
    port = ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
  } else {
    return "";
  }
  return JoinHostPort(EndpointIP(sa, len), port);
}

std::string LocalText(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "";
  return EndpointText(reinterpret_cast<sockaddr*>(&addr), len);
}

std::optional<Endpoint> LiteralEndpoint(const std::string& host, uint16_t port) {
  Endpoint ep;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&ep.addr);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    ep.len = sizeof(sockaddr_in);
    return ep;
  }
  // The IPv6 attempt starts from a zeroed endpoint, so flow info and scope id stay zero.
  ep = Endpoint{};
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&ep.addr);
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    ep.len = sizeof(sockaddr_in6);
    return ep;
  }
  return std::nullopt;
}

}  // namespace corvane::net::posix
