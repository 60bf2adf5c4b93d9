/*
 * Table-driven tests of SplitHostPort's accepted forms and exact error texts, of JoinHostPort's
 * brackets, and of the numeric-address checks.
 */
#include "net/address.h"

#include <gtest/gtest.h>

namespace corvane::net {
namespace {

TEST(AddressTest, SplitsHostAndPort) {
  struct Case {
    const char* address;
    const char* host;
    uint16_t port;
  };
  // ":65535" shows that an empty host is accepted and that the top port value still fits.
  for (const Case& c : {Case{"127.0.0.1:5060", "127.0.0.1", 5060}, Case{"[::1]:80", "::1", 80},
                        Case{"example.test:0", "example.test", 0}, Case{":65535", "", 65535}}) {
    auto hp = SplitHostPort(c.address);
    ASSERT_TRUE(hp) << c.address << ": " << hp.error().message;
    EXPECT_EQ(hp->host, c.host);
    EXPECT_EQ(hp->port, c.port);
  }
}

TEST(AddressTest, RefusesMalformedAddresses) {
  struct Case {
    const char* address;
    const char* error;
  };
  // "::1:5060" shows an unbracketed IPv6 literal failing at the colon rule. The long digit string
  // overflows from_chars rather than wrapping into range.
  for (const Case& c :
       {Case{"host", "missing port in address"}, Case{"::1:5060", "too many colons in address"},
        Case{"host:70000", "invalid port"}, Case{"host:-1", "invalid port"},
        Case{"host:", "invalid port"}, Case{"host:5060x", "invalid port"},
        Case{"host:99999999999999999999", "invalid port"}, Case{"[::1", "missing ']' in address"},
        Case{"[::1]", "missing port in address"},
        Case{"[::1]x:1", "unexpected text after ']' in address"}}) {
    auto hp = SplitHostPort(c.address);
    ASSERT_FALSE(hp) << c.address;
    EXPECT_EQ(hp.error().message, c.error) << c.address;
  }
}

TEST(AddressTest, JoinsWithBracketsForIPv6) {
  EXPECT_EQ(JoinHostPort("10.0.0.1", 40000), "10.0.0.1:40000");
  EXPECT_EQ(JoinHostPort("2001:db8::1", 50000), "[2001:db8::1]:50000");
  EXPECT_EQ(JoinHostPort("sbc.example", 5060), "sbc.example:5060");
}

TEST(AddressTest, RecognisesNumericAddresses) {
  using V4 = std::array<uint8_t, 4>;
  EXPECT_EQ(ParseIPv4("100.64.1.2"), (V4{100, 64, 1, 2}));
  EXPECT_EQ(ParseIPv4("::ffff:10.0.0.1"), (V4{10, 0, 0, 1}));
  // Each text is refused by both inet_pton families, including a leading space and a trailing
  // port.
  for (const char* not_v4 : {"", "::1", "1.2.3", "1.2.3.4:5", "host.example", " 1.2.3.4"}) {
    EXPECT_EQ(ParseIPv4(not_v4), std::nullopt) << not_v4;
  }
  EXPECT_TRUE(IsIPAddress("2001:db8::1"));
  EXPECT_TRUE(IsIPAddress("198.18.0.1"));
  // Brackets belong to the host:port form only, not to a bare address.
  EXPECT_FALSE(IsIPAddress("[::1]"));
  EXPECT_FALSE(IsIPAddress("example.test"));
}

}  // namespace
}  // namespace corvane::net
