/*
 * Implements UdpSocket on nonblocking POSIX sockets. Bind and Connect parse the address, create a
 * socket through NewSocket and record the local (and, when connected, remote) text that later
 * errors name. Send, SendTo and ReceiveFrom share one loop: check the context, try the call, retry
 * on EINTR, and on EAGAIN wait in WaitReady, bounded by the matching deadline, before trying
 * again.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "net/address.h"
#include "net/socket_posix.h"
#include "net/udp.h"

namespace corvane::net {
namespace {

using posix::ErrnoText;
using posix::LocalText;

Expected<SocketHandle> NewSocket(int family, const UdpOptions& options) {
  // Nonblocking, so each send and receive returns at once and all waiting happens in WaitReady,
  // where the context and deadlines apply.
  SocketHandle fd(socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP));
  if (fd.get() < 0) return Fail("{}", ErrnoText(errno));
  int one = 1;
  if (options.broadcast && setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
    return Fail("{}", ErrnoText(errno));
  }
  // Options are set before bind, where SO_REUSEADDR must already be in place for the port to be
  // shared.
  if (options.reuse_address &&
      setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    return Fail("{}", ErrnoText(errno));
  }
  return fd;
}

}  // namespace

void UdpSocket::SetDeadline(std::optional<Clock::time_point> deadline) {
  read_deadline_ = deadline;
  write_deadline_ = deadline;
}

Expected<UdpSocket> UdpSocket::Bind(std::string_view local_address, UdpOptions options) {
  const std::string where = "listen udp " + std::string(local_address);
  auto hp = SplitHostPort(local_address);
  if (!hp) return Wrap(where, hp.error());
  // An empty host binds every IPv4 address; a name such as "localhost" is refused, since no lookup
  // is done here.
  auto ep = posix::LiteralEndpoint(hp->host.empty() ? "0.0.0.0" : hp->host, hp->port);
  if (!ep) return Fail("{}: host is not an IP address", where);
  auto fd = NewSocket(ep->family(), options);
  if (!fd) return Wrap(where, fd.error());
  if (bind(fd->get(), ep->sa(), ep->len) != 0) return Fail("{}: {}", where, ErrnoText(errno));
  UdpSocket s;
  s.local_ = LocalText(fd->get());
  s.socket_ = std::move(*fd);
  return s;
}

Expected<UdpSocket> UdpSocket::Connect(const Context& ctx, std::string_view remote_address,
                                       UdpOptions options) {
  const std::string where = "dial udp " + std::string(remote_address);
  auto hp = SplitHostPort(remote_address);
  if (!hp) return Wrap(where, hp.error());
  if (hp->host.empty()) return Fail("{}: missing host", where);
  auto endpoints = posix::ResolveEndpoints(ctx, hp->host, hp->port);
  if (!endpoints) return Wrap(where, endpoints.error());
  // Only the first resolved address is used; no other is tried if connecting to it fails.
  const posix::Endpoint& ep = endpoints->front();
  auto fd = NewSocket(ep.family(), options);
  if (!fd) return Wrap(where, fd.error());
  // Connecting a UDP socket sends nothing: it fixes the default destination and the only peer
  // datagrams are accepted from.
  if (connect(fd->get(), ep.sa(), ep.len) != 0) return Fail("{}: {}", where, ErrnoText(errno));
  UdpSocket s;
  s.local_ = LocalText(fd->get());
  s.remote_ = posix::EndpointText(ep.sa(), ep.len);
  s.socket_ = std::move(*fd);
  return s;
}

Expected<void> UdpSocket::Send(const Context& ctx, std::string_view datagram) {
  const std::string where = "write " + remote_;
  if (!socket_.IsOpen()) return Fail("{}: socket closed", where);
  // With no remote the message reads "write : socket is not connected", the address part being
  // empty.
  if (remote_.empty()) return Fail("{}: socket is not connected", where);
  while (true) {
    if (auto err = ctx.Err()) return Wrap(where, *err);
    if (send(socket_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL) >= 0) return {};
    if (errno == EINTR) continue;
    // Only EAGAIN or EWOULDBLOCK mean the buffer is full and worth waiting for; any other errno
    // ends the call.
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail("{}: {}", where, ErrnoText(errno));
    if (auto ready = posix::WaitReady(ctx, socket_.get(), POLLOUT, write_deadline_); !ready) {
      return Wrap(where, ready.error());
    }
  }
}

Expected<void> UdpSocket::SendTo(const Context& ctx, std::string_view datagram,
                                 std::string_view remote) {
  const std::string where = "write " + std::string(remote);
  if (!socket_.IsOpen()) return Fail("{}: socket closed", where);
  auto hp = SplitHostPort(remote);
  if (!hp) return Wrap(where, hp.error());
  auto ep = posix::LiteralEndpoint(hp->host, hp->port);
  if (!ep) return Fail("{}: host is not an IP address", where);
  while (true) {
    if (auto err = ctx.Err()) return Wrap(where, *err);
    if (sendto(socket_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL, ep->sa(), ep->len) >=
        0) {
      return {};
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail("{}: {}", where, ErrnoText(errno));
    if (auto ready = posix::WaitReady(ctx, socket_.get(), POLLOUT, write_deadline_); !ready) {
      return Wrap(where, ready.error());
    }
  }
}

// The sender's address is discarded; a connected socket already knows its peer.
Expected<size_t> UdpSocket::Receive(const Context& ctx, std::span<char> buffer) {
  std::string from;
  return ReceiveFrom(ctx, buffer, from);
}

Expected<size_t> UdpSocket::ReceiveFrom(const Context& ctx, std::span<char> buffer,
                                        std::string& from) {
  // An unconnected socket has no remote, so its errors name the local address instead.
  const std::string where = "read " + (remote_.empty() ? local_ : remote_);
  if (!socket_.IsOpen()) return Fail("{}: socket closed", where);
  while (true) {
    if (auto err = ctx.Err()) return Wrap(where, *err);
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    // A datagram longer than the buffer is cut, and n is the number of bytes actually stored.
    ssize_t n = recvfrom(socket_.get(), buffer.data(), buffer.size(), 0,
                         reinterpret_cast<sockaddr*>(&peer), &len);
    if (n >= 0) {
      // from is set only when a datagram arrives; on error it keeps whatever it held.
      from = posix::EndpointText(reinterpret_cast<sockaddr*>(&peer), len);
      return static_cast<size_t>(n);
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail("{}: {}", where, ErrnoText(errno));
    if (auto ready = posix::WaitReady(ctx, socket_.get(), POLLIN, read_deadline_); !ready) {
      return Wrap(where, ready.error());
    }
  }
}

}  // namespace corvane::net
