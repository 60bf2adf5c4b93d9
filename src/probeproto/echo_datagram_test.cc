/*
 * Table tests of the two readings of the echo datagram. The first covers the scanner's lenient
 * parse and its sequence edge cases (sign, no digits, overflow). The second covers the responder's
 * strict gate: padded and unpadded MTU datagrams, and near misses that must not be echoed.
 */
#include "probeproto/echo_datagram.h"

#include <gtest/gtest.h>

namespace corvane::probeproto {
namespace {

// Exactly 32 lower-case hex characters, the token shape the strict check demands.
const std::string kToken = "0123456789abcdef0123456789abcdef";

TEST(EchoDatagramTest, ScannerReading) {
  struct Case {
    std::string datagram;
    bool accepted;
    int64_t seq;
  };
  const Case cases[] = {
      {FormatEchoDatagram(kToken, 7), true, 7},
      {"DRAVIK_MEDIA_PATH_V1\t" + kToken + "   12 trailing", true, 12},
      {"DRAVIK_MEDIA_PATH_V1 " + kToken + " x5", true, 0},   // no leading number reads as 0
      {"DRAVIK_MEDIA_PATH_V1 " + kToken + " -3", true, -3},  // outside 0-29: caller skips it
      {"DRAVIK_MEDIA_PATH_V1 " + kToken + " 99999999999999999999", true, -1},
      {"DRAVIK_MEDIA_PATH_V2 " + kToken + " 1", false, 0},
      {"DRAVIK_MEDIA_PATH_V1 " + kToken, false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    auto f = ParseEchoDatagram(c.datagram);
    ASSERT_EQ(f.has_value(), c.accepted) << c.datagram;
    // Rejected datagrams have no fields to compare.
    if (!f) continue;
    EXPECT_EQ(f->token, kToken);
    EXPECT_EQ(f->seq, c.seq) << c.datagram;
  }
  EXPECT_EQ(FormatEchoDatagram(kToken, 3), "DRAVIK_MEDIA_PATH_V1 " + kToken + " 3");
}

TEST(EchoDatagramTest, ResponderEchoesOnlyTheTwoForms) {
  // An MTU tag that claims size 512. The cases pad it to exactly 512 bytes, leave it bare, or
  // spoil the padding with a non-space.
  const std::string tag = "DRAVIK_MEDIA_PATH_V1 0123456789abcdef mtu-01234567-512";
  struct Case {
    std::string datagram;
    bool echoable;
  };
  const Case cases[] = {
      {FormatEchoDatagram(kToken, 29), true},
      {tag + std::string(512 - tag.size(), ' '), true},
      {tag, true},
      {FormatEchoDatagram(kToken, 29) + " ", false},
      {FormatEchoDatagram(kToken.substr(1), 29), false},
      {FormatEchoDatagram("0123456789ABCDEF0123456789ABCDEF", 1), false},
      {"DRAVIK_MEDIA_PATH_V1 " + kToken + " 12345678901", false},
      {tag + std::string(10, ' ') + "x", false},
      {tag + std::string(1600, ' '), false},  // over the size limit
      {"GET / HTTP/1.0\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    // Only the first 80 characters are printed on failure, which keeps the 1600-space case
    // readable.
    EXPECT_EQ(IsEchoableDatagram(c.datagram), c.echoable) << c.datagram.substr(0, 80);
  }
}

}  // namespace
}  // namespace corvane::probeproto
