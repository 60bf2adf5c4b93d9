// TCP connections with per-direction deadlines, and a listener for local peers.
//
// Every blocking call takes a Context and returns early, with the context's text, once it is
// cancelled or its deadline passes. Errors read "<operation> <address>: <platform text>", for
// example "connect 127.0.0.1:9: Connection refused" or "read 10.0.0.5:5060: i/o timeout".
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/context.h"
#include "net/native_socket.h"

namespace corvane::net {

/// The text that ends an error caused by a read or write deadline.
inline constexpr char kTimeoutText[] = "i/o timeout";

/// True when the error was caused by a read or write deadline (not by the context).
bool IsTimeout(const Error& error);

/// One open TCP connection. Movable, not copyable; the socket closes with the object.
class TcpConn {
 public:
  TcpConn() = default;
  ~TcpConn() = default;
  TcpConn(TcpConn&& other) noexcept = default;
  TcpConn& operator=(TcpConn&& other) noexcept = default;
  TcpConn(const TcpConn&) = delete;
  TcpConn& operator=(const TcpConn&) = delete;

  bool IsOpen() const { return socket_.IsOpen(); }

  /// Instants after which a pending or later Read/Write fails with "i/o timeout"; nullopt
  /// (the default) means no limit besides the context.
  void SetReadDeadline(std::optional<Clock::time_point> deadline) { read_deadline_ = deadline; }
  void SetWriteDeadline(std::optional<Clock::time_point> deadline) { write_deadline_ = deadline; }
  void SetDeadline(std::optional<Clock::time_point> deadline);

  /// Reads what is available, at least one byte; 0 when the peer has closed its side.
  /// Error: "read <remote>: <reason>".
  Expected<size_t> Read(const Context& ctx, std::span<char> buffer);
  /// Writes all of `data`. Error: "write <remote>: <reason>".
  Expected<void> Write(const Context& ctx, std::string_view data);
  /// Ends the sending side (the peer reads end of stream); reading stays possible.
  Expected<void> CloseWrite();
  /// Bytes written but not yet acknowledged by the peer (Linux and macOS).
  /// Error: "send queue <remote>: <reason>".
  Expected<size_t> UnacknowledgedBytes() const;
  void Close();

  /// "ip:port" of this end and of the peer.
  const std::string& LocalAddress() const { return local_; }
  const std::string& RemoteAddress() const { return remote_; }

 private:
  friend Expected<TcpConn> ConnectTCP(const Context&, std::string_view, Clock::duration);
  friend class TcpListener;
  TcpConn(SocketHandle socket, std::string local, std::string remote);

  SocketHandle socket_;
  std::string local_;
  std::string remote_;
  std::optional<Clock::time_point> read_deadline_;
  std::optional<Clock::time_point> write_deadline_;
};

/// Connects to `address` ("host:port"; a name is looked up first and its addresses are tried
/// in the resolver's order). `timeout` bounds lookup and connect together; the context can only
/// end it earlier. Errors: "connect <address>: <reason>", where the reason is the platform's
/// ("Connection refused"), "Connection timed out" when `timeout` passes, the lookup error, the
/// context's text, "missing host" for an empty host, or the address format error (an IPv6
/// literal needs brackets).
Expected<TcpConn> ConnectTCP(const Context& ctx, std::string_view address, Clock::duration timeout);

/// A listening TCP socket, for local peers and servers.
class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener() = default;
  TcpListener(TcpListener&& other) noexcept = default;
  TcpListener& operator=(TcpListener&& other) noexcept = default;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  /// Listens on `address`, an IP literal and port ("127.0.0.1:0" picks a free port; an empty
  /// host means every IPv4 address). Error: "listen <address>: <reason>".
  static Expected<TcpListener> Listen(std::string_view address);

  /// Waits for the next connection. Error: "accept <address>: <reason>".
  Expected<TcpConn> Accept(const Context& ctx);

  /// "ip:port" actually bound, and its port.
  const std::string& Address() const { return address_; }
  uint16_t Port() const { return port_; }

 private:
  SocketHandle socket_;
  std::string address_;
  uint16_t port_ = 0;
};

}  // namespace corvane::net
