#include "net/tcp.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "net/address.h"

namespace corvane::net {
namespace {

using namespace std::chrono_literals;

// Port 0 lets the system pick a free port. EXPECT is used rather than ASSERT because gtest's fatal
// assertions can only return from void functions.
TcpListener MustListen() {
  auto listener = TcpListener::Listen("127.0.0.1:0");
  EXPECT_TRUE(listener) << listener.error().message;
  return std::move(*listener);
}

// A loopback port that nothing listens on: bound once, then released.
uint16_t ClosedPort() { return MustListen().Port(); }

TEST(TcpTest, ConnectsAndExchangesBytes) {
  TcpListener listener = MustListen();
  auto conn = ConnectTCP(Context(), listener.Address(), 5s);
  ASSERT_TRUE(conn) << conn.error().message;
  auto peer = listener.Accept(Context());
  ASSERT_TRUE(peer) << peer.error().message;

  EXPECT_EQ(conn->RemoteAddress(), listener.Address());
  EXPECT_EQ(conn->LocalAddress(), peer->RemoteAddress());
  EXPECT_TRUE(conn->LocalAddress().starts_with("127.0.0.1:"));

  ASSERT_TRUE(conn->Write(Context(), "ping"));
  // Half-closing sends end of stream, so the peer's Read later returns 0 and ends the loop below;
  // without it the loop would block after "ping".
  ASSERT_TRUE(conn->CloseWrite());
  std::string got;
  char buf[16];
  while (true) {
    // A read may return fewer bytes than were written, so bytes are appended until the zero-length
    // end of stream.
    auto n = peer->Read(Context(), buf);
    ASSERT_TRUE(n) << n.error().message;
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_EQ(got, "ping");
}

TEST(TcpTest, ConnectsByName) {
  TcpListener listener = MustListen();
  auto conn = ConnectTCP(Context(), JoinHostPort("localhost", listener.Port()), 5s);
  ASSERT_TRUE(conn) << conn.error().message;
  EXPECT_EQ(conn->RemoteAddress(), listener.Address());
}

TEST(TcpTest, RefusedConnectionCarriesThePlatformText) {
  std::string address = JoinHostPort("127.0.0.1", ClosedPort());
  auto conn = ConnectTCP(Context(), address, 5s);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().message, "connect " + address + ": Connection refused");
}

TEST(TcpTest, ConnectTimeOut) {
  // A listener with a full accept queue drops further handshakes, so the connect hangs.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A backlog of 0 lets the queue fill after very few connections, and nothing ever accepts from
  // fd, so queued handshakes are never taken off it.
  ASSERT_EQ(listen(fd, 0), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string address = JoinHostPort("127.0.0.1", ntohs(addr.sin_port));

  std::vector<TcpConn> fillers;
  Expected<TcpConn> conn = ConnectTCP(Context(), address, 300ms);
  // Connections that succeed are kept in fillers so they go on occupying the queue; at most nine
  // attempts are made, and the loop stops at the first failure.
  for (int i = 0; i < 8 && conn; ++i) {
    fillers.push_back(std::move(*conn));
    conn = ConnectTCP(Context(), address, 300ms);
  }
  // Closed before the assertions so that an early return from ASSERT_FALSE does not leave the
  // listening socket open.
  close(fd);
  ASSERT_FALSE(conn) << "the accept queue never filled";
  EXPECT_EQ(conn.error().message, "connect " + address + ": Connection timed out");
}

TEST(TcpTest, MalformedAddressesAreRefusedWithoutTraffic) {
  struct Case {
    const char* address;
    const char* error;
  };
  // Each address is rejected by parsing alone: an unbracketed IPv6 literal has too many colons, an
  // empty host or a missing port is refused, and 70000 is beyond the 16-bit port range.
  for (const Case& c : {Case{"::1:5060", "connect ::1:5060: too many colons in address"},
                        Case{":5060", "connect :5060: missing host"},
                        Case{"127.0.0.1:70000", "connect 127.0.0.1:70000: invalid port"},
                        Case{"127.0.0.1", "connect 127.0.0.1: missing port in address"}}) {
    auto conn = ConnectTCP(Context(), c.address, 5s);
    ASSERT_FALSE(conn) << c.address;
    EXPECT_EQ(conn.error().message, c.error);
  }
}

TEST(TcpTest, CancelledContextMakesNoAttempt) {
  TcpListener listener = MustListen();
  Canceller canceller;
  canceller.Cancel();
  auto conn = ConnectTCP(canceller.context(), listener.Address(), 5s);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().message, "connect " + listener.Address() + ": context canceled");
  // No connection should have reached the listener, so an Accept bounded at 50ms ends with the
  // context's deadline.
  auto none = listener.Accept(Context().WithTimeout(50ms));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "accept " + listener.Address() + ": context deadline exceeded");
}

TEST(TcpTest, ReadDeadlineAndCancellation) {
  TcpListener listener = MustListen();
  auto conn = ConnectTCP(Context(), listener.Address(), 5s);
  ASSERT_TRUE(conn) << conn.error().message;
  auto peer = listener.Accept(Context());
  ASSERT_TRUE(peer);
  char buf[8];

  conn->SetReadDeadline(Clock::now() + 50ms);
  auto timed_out = conn->Read(Context(), buf);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message, "read " + listener.Address() + ": i/o timeout");
  EXPECT_TRUE(IsTimeout(timed_out.error()));

  conn->SetReadDeadline(std::nullopt);
  Canceller canceller;
  // Declared after canceller, so it is destroyed and joined first and the reference it captures
  // stays valid while it runs.
  std::jthread cancel_later([&] {
    std::this_thread::sleep_for(50ms);
    canceller.Cancel();
  });
  auto start = Clock::now();
  auto cancelled = conn->Read(canceller.context(), buf);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "read " + listener.Address() + ": context canceled");
  // IsTimeout separates a deadline from a cancellation, though both end the read with an error.
  EXPECT_FALSE(IsTimeout(cancelled.error()));
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(TcpTest, MovedConnectionKeepsTheSocket) {
  TcpListener listener = MustListen();
  auto conn = ConnectTCP(Context(), listener.Address(), 5s);
  ASSERT_TRUE(conn);
  TcpConn moved = std::move(*conn);
  EXPECT_FALSE(conn->IsOpen());
  ASSERT_TRUE(moved.IsOpen());
  auto peer = listener.Accept(Context());
  ASSERT_TRUE(peer);
  ASSERT_TRUE(moved.Write(Context(), "x"));
  char c = 0;
  auto n = peer->Read(Context(), std::span<char>(&c, 1));
  ASSERT_TRUE(n);
  EXPECT_EQ(c, 'x');
}

TEST(TcpTest, UnacknowledgedBytesCountsWhatThePeerHasNotTaken) {
  TcpListener listener = MustListen();
  auto conn = ConnectTCP(Context(), listener.Address(), 5s);
  ASSERT_TRUE(conn);
  auto peer = listener.Accept(Context());
  ASSERT_TRUE(peer);

  ASSERT_TRUE(conn->Write(Context(), "x"));
  char c = 0;
  ASSERT_TRUE(peer->Read(Context(), std::span<char>(&c, 1)));
  const auto acked_by = Clock::now() + 2s;
  // value_or(1) counts an error as not yet acknowledged; the loop waits up to 2s for the peer's
  // acknowledgement.
  while (conn->UnacknowledgedBytes().value_or(1) != 0 && Clock::now() < acked_by) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(conn->UnacknowledgedBytes().value_or(1), 0u);

  // The peer stops reading: once its window is full, written bytes stay queued here.
  const std::string block(1 << 20, 'y');
  conn->SetWriteDeadline(Clock::now() + 300ms);
  // Writes of 1 MiB go on until the peer's receive window and this end's send buffer are full and
  // the 300ms write deadline makes Write fail.
  while (conn->Write(Context(), block)) {
  }
  auto queued = conn->UnacknowledgedBytes();
  ASSERT_TRUE(queued) << queued.error().message;
  EXPECT_GT(*queued, 0u);

  conn->Close();
  EXPECT_FALSE(conn->UnacknowledgedBytes());
}

}  // namespace
}  // namespace corvane::net
