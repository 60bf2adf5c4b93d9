/*
 * Checks UdpSocket over loopback: a round trip between a bound and a connected socket, a refusal
 * reported on a connected socket, read deadlines versus context timeouts, and the error text for
 * bad addresses.
 */
#include "net/udp.h"

#include <gtest/gtest.h>

#include "net/address.h"
#include "net/tcp.h"

namespace corvane::net {
namespace {

using namespace std::chrono_literals;

TEST(UdpTest, ConnectedAndUnconnectedExchange) {
  // Both options are set to show a bind accepts them; the loopback exchange itself does not rely
  // on either.
  auto server = UdpSocket::Bind("127.0.0.1:0", {.broadcast = true, .reuse_address = true});
  ASSERT_TRUE(server) << server.error().message;
  EXPECT_EQ(server->RemoteAddress(), "");
  auto client = UdpSocket::Connect(Context(), server->LocalAddress());
  ASSERT_TRUE(client) << client.error().message;
  EXPECT_EQ(client->RemoteAddress(), server->LocalAddress());

  ASSERT_TRUE(client->Send(Context(), "hello"));
  char buf[64];
  std::string from;
  auto n = server->ReceiveFrom(Context(), buf, from);
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(std::string(buf, *n), "hello");
  // The reply is sent to the address ReceiveFrom reported, which must be the client's local
  // address.
  EXPECT_EQ(from, client->LocalAddress());

  ASSERT_TRUE(server->SendTo(Context(), "back", from));
  auto m = client->Receive(Context(), buf);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(std::string(buf, *m), "back");
}

TEST(UdpTest, ClosedPortIsRefusedOnConnectedSocket) {
  uint16_t port = 0;
  {
    auto probe = UdpSocket::Bind("127.0.0.1:0");
    ASSERT_TRUE(probe);
    port = SplitHostPort(probe->LocalAddress())->port;
  }
  std::string address = JoinHostPort("127.0.0.1", port);
  auto client = UdpSocket::Connect(Context(), address);
  ASSERT_TRUE(client);
  // Send succeeds because UDP has no handshake; the refusal only shows up on the next read.
  ASSERT_TRUE(client->Send(Context(), "x"));
  // The 5s deadline keeps the test from blocking forever if no refusal arrives.
  client->SetReadDeadline(Clock::now() + 5s);
  char buf[8];
  auto n = client->Receive(Context(), buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message, "read " + address + ": Connection refused");
}

TEST(UdpTest, ReadDeadlineAndContext) {
  auto server = UdpSocket::Bind("127.0.0.1:0");
  ASSERT_TRUE(server);
  char buf[8];
  server->SetReadDeadline(Clock::now() + 50ms);
  auto n = server->Receive(Context(), buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message, "read " + server->LocalAddress() + ": i/o timeout");
  EXPECT_TRUE(IsTimeout(n.error()));

  server->SetReadDeadline(std::nullopt);
  // A context timeout reads "context deadline exceeded", while the socket's own deadline gave "i/o
  // timeout".
  auto ended = server->Receive(Context().WithTimeout(50ms), buf);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message,
            "read " + server->LocalAddress() + ": context deadline exceeded");
}

TEST(UdpTest, BadAddresses) {
  struct Case {
    Expected<UdpSocket> socket;
    const char* error;
  };
  Case cases[] = {
      {UdpSocket::Bind("localhost:0"), "listen udp localhost:0: host is not an IP address"},
      {UdpSocket::Bind("127.0.0.1"), "listen udp 127.0.0.1: missing port in address"},
      {UdpSocket::Connect(Context(), ":53"), "dial udp :53: missing host"},
      {UdpSocket::Connect(Context(), "::1:53"), "dial udp ::1:53: too many colons in address"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.socket) << c.error;
    EXPECT_EQ(c.socket.error().message, c.error);
  }
  auto s = UdpSocket::Bind("127.0.0.1:0");
  ASSERT_TRUE(s);
  // SendTo does no lookup, so the name is rejected before any traffic.
  auto sent = s->SendTo(Context(), "x", "example.test:53");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "write example.test:53: host is not an IP address");
  auto unconnected = s->Send(Context(), "x");
  ASSERT_FALSE(unconnected);
  EXPECT_EQ(unconnected.error().message, "write : socket is not connected");
}

}  // namespace
}  // namespace corvane::net
