/*
 * Tests the DHCP wire format: the exact byte layout of a DISCOVER, the option walk over padding,
 * repeats, bad lengths and truncation, and which datagrams are accepted as replies to a given
 * transaction.
 */
#include "checks/dhcp_packet.h"

#include <gtest/gtest.h>

namespace corvane::checks {
namespace {

// Each int keeps only its low 8 bits when cast to char, so values such as 0xaa can be written
// directly.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(DHCPPacketTest, DiscoverLayout) {
  const std::string d = buildDHCPDiscover(0x01020304, {0x52, 0x54, 0x00, 0xaa, 0xbb, 0xcc});
  ASSERT_EQ(d.size(), 250u);
  // Op, hardware type, address length and hops, then xid 0x01020304 big-endian, zero seconds, and
  // flags 0x80 0x00 for broadcast.
  EXPECT_EQ(d.substr(0, 12), bytes({1, 1, 6, 0, 1, 2, 3, 4, 0, 0, 0x80, 0}));
  EXPECT_EQ(d.substr(12, 16), std::string(16, '\0'));  // ciaddr, yiaddr, siaddr, giaddr
  EXPECT_EQ(d.substr(28, 16), bytes({0x52, 0x54, 0, 0xaa, 0xbb, 0xcc}) + std::string(10, '\0'));
  EXPECT_EQ(d.substr(44, 192), std::string(192, '\0'));  // sname, file
  // Cookie, request options and end code: 236 + 4 + 10 bytes gives the 250 asserted above.
  EXPECT_EQ(d.substr(236), bytes({0x63, 0x82, 0x53, 0x63, 53, 1, 1, 55, 4, 1, 3, 6, 54, 255}));
}

TEST(DHCPPacketTest, ServerIdentifierWalk) {
  struct Case {
    std::string name, options, want;
  };
  // In "wrong length", option 54 with length 5 consumes its five bytes, but a value of size 5 is
  // not 4, so it is skipped and nothing else follows.
  const std::vector<Case> cases = {
      {"after padding and another option", bytes({0, 0, 53, 1, 2, 54, 4, 10, 0, 2, 1, 255}),
       "10.0.2.1"},
      {"first of two", bytes({54, 4, 10, 0, 0, 1, 54, 4, 10, 0, 0, 2}), "10.0.0.1"},
      {"wrong length", bytes({54, 5, 10, 0, 2, 1, 9}), ""},
      {"after the end option", bytes({255, 54, 4, 10, 0, 2, 1}), ""},
      {"option runs past the end", bytes({53, 200, 54, 4, 10, 0, 2, 1}), ""},
      {"cut inside the identifier", bytes({54, 4, 10, 0}), ""},
      {"length byte missing", bytes({54}), ""},
      {"empty", "", ""},
  };
  // The case name is printed on failure, so the failing case can be told apart in the loop.
  for (const Case& c : cases) EXPECT_EQ(parseDHCPServerIdentifier(c.options), c.want) << c.name;
}

TEST(DHCPPacketTest, ReplyAcceptance) {
  // The reply is built from a DISCOVER with the same xid, then marked as a reply with op 2 and cut
  // to header plus cookie.
  std::string reply = buildDHCPDiscover(0xdeadbeef, {});
  reply[0] = 2;
  reply.resize(240);
  const std::string with_id = reply + bytes({53, 1, 2, 54, 4, 10, 0, 2, 9, 255});
  EXPECT_EQ(dhcpReplyServer(with_id, 0xdeadbeef, "10.0.2.1"), "10.0.2.9");
  // Without an identifier option, the source address passed in is returned.
  EXPECT_EQ(dhcpReplyServer(reply + bytes({255}), 0xdeadbeef, "10.0.2.1"), "10.0.2.1");
  EXPECT_EQ(dhcpReplyServer(with_id, 0xdeadbeee, "10.0.2.1"), std::nullopt);  // other xid
  // At 239 bytes the datagram is rejected before any header byte is read.
  EXPECT_EQ(dhcpReplyServer(with_id.substr(0, 239), 0xdeadbeef, "x"), std::nullopt);
  std::string request = with_id;
  request[0] = 1;
  EXPECT_EQ(dhcpReplyServer(request, 0xdeadbeef, "x"), std::nullopt);
  std::string no_cookie = with_id;
  // Zeroing one cookie byte is enough to reject the datagram.
  no_cookie[236] = 0;
  EXPECT_EQ(dhcpReplyServer(no_cookie, 0xdeadbeef, "x"), std::nullopt);
}

}  // namespace
}  // namespace corvane::checks
