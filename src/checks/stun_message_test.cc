/*
 * Tests the STUN message code against hand-assembled datagrams. The message, attr and address
 * helpers build headers, padded attributes and address values, optionally with wrong length
 * fields. Each case compares the parsed ip:port or the error text. The cases cover the request
 * layout, XOR versus plain addresses in either order, replacement by a later attribute, skipping
 * of IPv6, and length fields that overrun or cut off the data.
 */
#include "checks/stun_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::checks {
namespace {

// A STUN message of `type` whose header length is `declared` (or the attributes' real length
// when negative), carrying `attrs` as they stand.
std::string message(uint16_t type, const std::string& attrs, int declared = -1) {
  // A non-negative `declared` writes a header length that need not match the attributes; the
  // overrun and cut-off cases rely on this.
  const size_t length = declared < 0 ? attrs.size() : static_cast<size_t>(declared);
  // Writes the type, then the length, then the magic cookie bytes.
  std::string m = {static_cast<char>(type >> 8),
                   static_cast<char>(type & 0xff),
                   static_cast<char>(length >> 8),
                   static_cast<char>(length & 0xff),
                   '\x21',
                   '\x12',
                   '\xa4',
                   '\x42'};
  // A fixed transaction ID; parseSTUNMappedAddress never looks at it.
  m += std::string(12, '\x07');
  return m + attrs;
}

std::string attr(uint16_t type, const std::string& value, int declared = -1) {
  // Padding goes after the value but is not counted in the length field, matching the parser's
  // rounding up to four.
  const size_t length = declared < 0 ? value.size() : static_cast<size_t>(declared);
  std::string a = {static_cast<char>(type >> 8), static_cast<char>(type & 0xff),
                   static_cast<char>(length >> 8), static_cast<char>(length & 0xff)};
  a += value;
  while (a.size() % 4 != 0) a.push_back('\0');
  return a;
}

// An address value: reserved byte, family, port and IPv4 bytes, XOR-encoded when asked.
std::string address(uint8_t family, uint16_t port, std::vector<uint8_t> ip, bool xored) {
  if (xored) {
    port ^= 0x2112;
    const uint8_t cookie[4] = {0x21, 0x12, 0xa4, 0x42};
    // Only the first four bytes are XORed, so an IPv6 value's remaining bytes go out unchanged.
    for (size_t i = 0; i < ip.size() && i < 4; ++i) ip[i] ^= cookie[i];
  }
  std::string v = {'\0', static_cast<char>(family), static_cast<char>(port >> 8),
                   static_cast<char>(port & 0xff)};
  for (uint8_t b : ip) v.push_back(static_cast<char>(b));
  return v;
}

// Shared attributes: an XOR-encoded IPv4 address, a plain one, and an attribute of another type
// that the parser must step over.
const std::string kXor = attr(0x0020, address(1, 40001, {203, 0, 113, 7}, true));
const std::string kMapped = attr(0x0001, address(1, 5555, {192, 0, 2, 1}, false));
const std::string kSoftware = attr(0x8022, "corvane test");

TEST(STUNMessageTest, BindingRequestLayout) {
  STUNTransactionID id;
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(0xa0 + i);
  const std::string req = buildSTUNBindingRequest(id);
  ASSERT_EQ(req.size(), 20u);
  EXPECT_EQ(req.substr(0, 8), std::string("\x00\x01\x00\x00\x21\x12\xa4\x42", 8));
  EXPECT_EQ(stunTransactionIDOf(req), id);
  // Two IDs from the random source are expected to differ.
  EXPECT_NE(newSTUNTransactionID(), newSTUNTransactionID());
}

TEST(STUNMessageTest, MappedAddressCases) {
  struct Case {
    std::string name;
    std::string datagram;
    std::string want;  // "ip:port" or the error text
  };
  // Take "declared length cuts the attribute off": the end is 20 + 8 = 28, but the XOR attribute
  // needs 20 + 4 + 8 = 32, so the walk stops before reading it.
  const std::vector<Case> cases = {
      {"xor mapped", message(0x0101, kSoftware + kXor), "203.0.113.7:40001"},
      {"mapped only", message(0x0101, kMapped), "192.0.2.1:5555"},
      {"xor wins after mapped", message(0x0101, kMapped + kXor), "203.0.113.7:40001"},
      {"xor wins before mapped", message(0x0101, kXor + kMapped), "203.0.113.7:40001"},
      {"later replaces earlier",
       message(0x0101, kXor + attr(0x0020, address(1, 9, {198, 51, 100, 9}, true))),
       "198.51.100.9:9"},
      {"ipv6 family only",
       message(0x0101, attr(0x0020, address(2, 1, std::vector<uint8_t>(16, 1), true))),
       "no mapped address in STUN response"},
      {"too short", std::string(10, '\0'), "STUN response too short (10 bytes)"},
      {"error response", message(0x0111, ""), "unexpected STUN message type 0x0111"},
      {"attribute length 65535 stops the walk, earlier ones count",
       message(0x0101, kMapped + attr(0x0020, "", 65535)), "192.0.2.1:5555"},
      {"declared message length past the datagram", message(0x0101, kXor, 65535),
       "203.0.113.7:40001"},
      {"declared length cuts the attribute off", message(0x0101, kXor, 8),
       "no mapped address in STUN response"},
      {"address attribute too short", message(0x0101, attr(0x0020, "\0\x01\x00", 3)),
       "no mapped address in STUN response"},
  };
  for (const Case& c : cases) {
    auto got = parseSTUNMappedAddress(c.datagram);
    // Both success and failure become a single string, so each case needs only one expected text.
    const std::string text =
        got ? got->IPText() + ":" + std::to_string(got->port) : got.error().message;
    EXPECT_EQ(text, c.want) << c.name;
  }
}

}  // namespace
}  // namespace corvane::checks
