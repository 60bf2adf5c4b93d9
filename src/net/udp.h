// UDP sockets, connected or not, with read and write deadlines and optional broadcast.
//
// Blocking calls take a Context as TCP's do. Errors read "<operation> <address>: <reason>";
// a deadline gives kTimeoutText ("i/o timeout", see IsTimeout in net/tcp.h). On a connected
// socket an ICMP port-unreachable answer surfaces as "Connection refused" on a later read.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/context.h"
#include "net/native_socket.h"

namespace corvane::net {

struct UdpOptions {
  bool broadcast = false;      // allow sending to broadcast addresses (SO_BROADCAST)
  bool reuse_address = false;  // share the local port with other sockets (SO_REUSEADDR)
};

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket() = default;
  UdpSocket(UdpSocket&& other) noexcept = default;
  UdpSocket& operator=(UdpSocket&& other) noexcept = default;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  /// An unconnected socket bound to `local_address`, an IP literal and port ("0.0.0.0:0" for
  /// any address and a free port; an empty host means every IPv4 address). It talks to
  /// anybody through SendTo and ReceiveFrom. Error: "listen udp <address>: <reason>".
  static Expected<UdpSocket> Bind(std::string_view local_address, UdpOptions options = {});

  /// A socket connected to `remote_address` ("host:port"; a name is looked up and its first
  /// address is used), bound to a free local port. It talks only to that peer through Send and
  /// Receive. Error: "dial udp <address>: <reason>".
  static Expected<UdpSocket> Connect(const Context& ctx, std::string_view remote_address,
                                     UdpOptions options = {});

  bool IsOpen() const { return socket_.IsOpen(); }

  void SetReadDeadline(std::optional<Clock::time_point> deadline) { read_deadline_ = deadline; }
  void SetWriteDeadline(std::optional<Clock::time_point> deadline) { write_deadline_ = deadline; }
  void SetDeadline(std::optional<Clock::time_point> deadline);

  /// Sends one datagram to the connected peer. Error: "write <remote>: <reason>".
  Expected<void> Send(const Context& ctx, std::string_view datagram);
  /// Sends one datagram to `remote`, an IP literal and port (no lookup).
  /// Error: "write <remote>: <reason>".
  Expected<void> SendTo(const Context& ctx, std::string_view datagram, std::string_view remote);

  /// Receives one datagram into `buffer` (a longer one is cut to the buffer's size) and
  /// returns its length. Error: "read <remote or local>: <reason>".
  Expected<size_t> Receive(const Context& ctx, std::span<char> buffer);
  /// As Receive, and sets `from` to the sender's "ip:port".
  Expected<size_t> ReceiveFrom(const Context& ctx, std::span<char> buffer, std::string& from);

  /// "ip:port" of this end; of the peer for a connected socket, else "".
  const std::string& LocalAddress() const { return local_; }
  const std::string& RemoteAddress() const { return remote_; }

 private:
  SocketHandle socket_;
  std::string local_;
  std::string remote_;
  std::optional<Clock::time_point> read_deadline_;
  std::optional<Clock::time_point> write_deadline_;
};

}  // namespace corvane::net
