/*
 * Implements TCP connections and listeners over non-blocking sockets. Every call first tries the
 * system call and, on EAGAIN, waits in WaitReady with the context and the direction's deadline,
 * then tries again. ConnectTCP resolves the host, then gives each address a ConnectOne attempt
 * under one shared deadline; Accept and ConnectTCP hand the socket with its address texts to the
 * private TcpConn constructor.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/sockios.h>
#endif

#include <cerrno>
#include <utility>

#include "net/address.h"
#include "net/socket_posix.h"
#include "net/tcp.h"

namespace corvane::net {
namespace {

using posix::Endpoint;
using posix::ErrnoText;
using posix::LocalText;
using posix::ScopedFd;

// One non-blocking connect attempt. The wait ends with the attempt's own deadline ("Connection
// timed out") or with the caller's context (its text).
Expected<ScopedFd> ConnectOne(const Context& ctx, const Endpoint& ep, Clock::time_point deadline) {
  // Non-blocking from the start, so connect returns EINPROGRESS and the wait below can be bounded.
  ScopedFd fd(socket(ep.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (fd.get() < 0) return Fail("{}", ErrnoText(errno));
  if (connect(fd.get(), ep.sa(), ep.len) == 0) return fd;
  if (errno != EINPROGRESS) return Fail("{}", ErrnoText(errno));
  if (auto ready = posix::WaitReady(ctx, fd.get(), POLLOUT, deadline); !ready) {
    // The context ending reports its text; otherwise the deadline passed and the attempt reads
    // "Connection timed out".
    if (ctx.Done()) return std::unexpected(ready.error());
    return Fail("{}", ErrnoText(ETIMEDOUT));
  }
  int err = 0;
  socklen_t len = sizeof err;
  // SO_ERROR holds the result of the pending connect, such as ECONNREFUSED; if getsockopt fails,
  // its errno is reported instead.
  if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) return Fail("{}", ErrnoText(err));
  return fd;
}

}  // namespace

bool IsTimeout(const Error& error) { return error.message.ends_with(kTimeoutText); }

TcpConn::TcpConn(SocketHandle socket, std::string local, std::string remote)
    : socket_(std::move(socket)), local_(std::move(local)), remote_(std::move(remote)) {}

void TcpConn::SetDeadline(std::optional<Clock::time_point> deadline) {
  read_deadline_ = deadline;
  write_deadline_ = deadline;
}

void TcpConn::Close() { socket_.Reset(); }

Expected<size_t> TcpConn::Read(const Context& ctx, std::span<char> buffer) {
  if (!socket_.IsOpen()) return Fail("read {}: connection closed", remote_);
  if (buffer.empty()) return size_t{0};
  while (true) {
    ssize_t n = recv(socket_.get(), buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return Fail("read {}: {}", remote_, ErrnoText(errno));
    }
    if (auto ready = posix::WaitReady(ctx, socket_.get(), POLLIN, read_deadline_); !ready) {
      return Wrap("read " + remote_, ready.error());
    }
  }
}

Expected<void> TcpConn::Write(const Context& ctx, std::string_view data) {
  if (!socket_.IsOpen()) return Fail("write {}: connection closed", remote_);
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE; a partial send
    // drops the written prefix and loops.
    ssize_t n = send(socket_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return Fail("write {}: {}", remote_, ErrnoText(errno));
    }
    if (auto ready = posix::WaitReady(ctx, socket_.get(), POLLOUT, write_deadline_); !ready) {
      return Wrap("write " + remote_, ready.error());
    }
  }
  return {};
}

Expected<void> TcpConn::CloseWrite() {
  if (!socket_.IsOpen()) return Fail("shutdown {}: connection closed", remote_);
  if (shutdown(socket_.get(), SHUT_WR) != 0)
    return Fail("shutdown {}: {}", remote_, ErrnoText(errno));
  return {};
}

Expected<size_t> TcpConn::UnacknowledgedBytes() const {
  if (!socket_.IsOpen()) return Fail("send queue {}: connection closed", remote_);
  int queued = 0;
#if defined(__linux__)
  // SIOCOUTQ: unsent plus sent-but-unacknowledged bytes.
  if (ioctl(socket_.get(), SIOCOUTQ, &queued) != 0)
    return Fail("send queue {}: {}", remote_, ErrnoText(errno));
#elif defined(__APPLE__)
  socklen_t len = sizeof queued;
  // macOS reports the bytes still in the send buffer through SO_NWRITE.
  if (getsockopt(socket_.get(), SOL_SOCKET, SO_NWRITE, &queued, &len) != 0)
    return Fail("send queue {}: {}", remote_, ErrnoText(errno));
#else
  return Fail("send queue {}: not supported on this platform", remote_);
#endif
  return static_cast<size_t>(queued);
}

Expected<TcpConn> ConnectTCP(const Context& ctx, std::string_view address,
                             Clock::duration timeout) {
  const std::string where = "connect " + std::string(address);
  auto hp = SplitHostPort(address);
  if (!hp) return Wrap(where, hp.error());
  // An empty host would reach this machine; a probe target never means that.
  if (hp->host.empty()) return Fail("{}: missing host", where);
  if (auto err = ctx.Err()) return Wrap(where, *err);

  // One deadline covers the lookup, through `bounded`, and every connect attempt.
  const Clock::time_point deadline = Clock::now() + timeout;
  Context bounded = ctx.WithDeadline(deadline);
  auto endpoints = posix::ResolveEndpoints(bounded, hp->host, hp->port);
  if (!endpoints) {
    // Only the timeout ran out, not the caller's context, so it is reported as a connect time-out.
    // Example: timeout 2 s, lookup still pending after 2 s, result "connect host:5060: Connection
    // timed out".
    if (!ctx.Done() && bounded.Done()) return Fail("{}: {}", where, ErrnoText(ETIMEDOUT));
    return Wrap(where, endpoints.error());
  }

  std::optional<Error> first_error;
  for (const Endpoint& ep : *endpoints) {
    auto fd = ConnectOne(ctx, ep, deadline);
    if (fd) {
      int one = 1;
      // Disables Nagle's delay so small writes go out at once; failure is ignored.
      setsockopt(fd->get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::string local = LocalText(fd->get());
      return TcpConn(std::move(*fd), std::move(local), posix::EndpointText(ep.sa(), ep.len));
    }
    // The first address's failure is the one reported, e.g. refused on the IPv6 address then timed
    // out on IPv4 gives the refusal.
    if (!first_error) first_error = fd.error();
    if (ctx.Done() || Clock::now() >= deadline) break;
  }
  // ResolveEndpoints never returns an empty list, so at least one attempt has run and first_error
  // is set.
  return Wrap(where, *first_error);
}

Expected<TcpListener> TcpListener::Listen(std::string_view address) {
  const std::string where = "listen " + std::string(address);
  auto hp = SplitHostPort(address);
  if (!hp) return Wrap(where, hp.error());
  // An empty host binds every IPv4 address; names are refused, no lookup is made.
  auto ep = posix::LiteralEndpoint(hp->host.empty() ? "0.0.0.0" : hp->host, hp->port);
  if (!ep) return Fail("{}: host is not an IP address", where);
  ScopedFd fd(socket(ep->family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (fd.get() < 0) return Fail("{}: {}", where, ErrnoText(errno));
  int one = 1;
  // SO_REUSEADDR lets a restarted listener bind a port whose old connections linger in TIME_WAIT.
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd.get(), ep->sa(), ep->len) != 0) return Fail("{}: {}", where, ErrnoText(errno));
  if (listen(fd.get(), SOMAXCONN) != 0) return Fail("{}: {}", where, ErrnoText(errno));
  TcpListener listener;
  listener.address_ = LocalText(fd.get());
  auto bound = SplitHostPort(listener.address_);
  listener.port_ = bound ? bound->port : 0;
  listener.socket_ = std::move(fd);
  return listener;
}

Expected<TcpConn> TcpListener::Accept(const Context& ctx) {
  const std::string where = "accept " + address_;
  if (!socket_.IsOpen()) return Fail("{}: listener closed", where);
  while (true) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    // Accepted sockets are non-blocking too, as TcpConn's Read and Write expect.
    int fd = accept4(socket_.get(), reinterpret_cast<sockaddr*>(&peer), &len,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      return TcpConn(SocketHandle(fd), LocalText(fd),
                     posix::EndpointText(reinterpret_cast<sockaddr*>(&peer), len));
    }
    // A connection aborted before it was accepted is skipped, and the loop takes the next.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail("{}: {}", where, ErrnoText(errno));
    if (auto ready = posix::WaitReady(ctx, socket_.get(), POLLIN, std::nullopt); !ready) {
      return Wrap(where, ready.error());
    }
  }
}

}  // namespace corvane::net
