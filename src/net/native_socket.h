// The platform's socket handle type and its one owner, for the private members of the socket
// classes.
#pragma once

#include <cstdint>
#include <utility>

namespace corvane::net {

#if defined(_WIN32)
using NativeSocket = uintptr_t;  // SOCKET
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
#endif

/// Owns one platform socket and closes it when destroyed or reset. Movable, not copyable, so
/// the classes that hold one (TCP connections, listeners, UDP sockets) need no move
/// operations of their own. On POSIX a socket is a descriptor, and the same owner holds the
/// other descriptors of the net layer (pipes, files).
class SocketHandle {
 public:
  SocketHandle() = default;
  explicit SocketHandle(NativeSocket socket) : socket_(socket) {}
  ~SocketHandle() { Reset(); }
  SocketHandle(SocketHandle&& other) noexcept : socket_(other.Release()) {}
  SocketHandle& operator=(SocketHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;

  NativeSocket get() const { return socket_; }
  bool IsOpen() const { return socket_ != kNoSocket; }
  /// Gives up ownership without closing.
  NativeSocket Release() { return std::exchange(socket_, kNoSocket); }
  /// Closes the socket held (if any) and holds `socket` instead.
  void Reset(NativeSocket socket = kNoSocket);

 private:
  NativeSocket socket_ = kNoSocket;
};

}  // namespace corvane::net
