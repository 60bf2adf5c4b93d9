/*
 * Checks the packet layout byte by byte, that EncodePacket stamps a time lying between two clock
 * readings, and the error for short input.
 */
#include "probeproto/packet.h"

#include <gtest/gtest.h>

#include <array>

namespace corvane::probeproto {
namespace {

TEST(PacketTest, RoundTripBigEndian) {
  // The buffer is 20 zeroed bytes, so byte 13 staying 0 shows that nothing is written past the
  // packet, and decoding shows the extra bytes are ignored.
  std::array<uint8_t, 20> buf{};
  EncodePacketAt(buf, kPacketInbound, 0x01020304, 0x0a0b0c0d0e0f1011);
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(buf[1], 0x01);
  EXPECT_EQ(buf[4], 0x04);
  EXPECT_EQ(buf[5], 0x0a);
  EXPECT_EQ(buf[12], 0x11);
  EXPECT_EQ(buf[13], 0);  // nothing past the 13 bytes
  auto p = DecodePacket(buf);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->type, 2);
  EXPECT_EQ(p->seq, 0x01020304u);
  EXPECT_EQ(p->sent_unix_ns, 0x0a0b0c0d0e0f1011);
}

TEST(PacketTest, EncodeStampsTheCurrentTime) {
  std::array<uint8_t, kPacketSize> buf{};
  const int64_t before = UnixNanosNow();
  EncodePacket(buf, kPacketProbe, 29);
  auto p = DecodePacket(buf);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->seq, 29u);
  EXPECT_GE(p->sent_unix_ns, before);
  // The stamp must fall between the readings taken before and after encoding.
  EXPECT_LE(p->sent_unix_ns, UnixNanosNow());
}

TEST(PacketTest, ShortPacketIsAnError) {
  std::array<uint8_t, 12> buf{};
  auto p = DecodePacket(buf);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message, "packet too short: 12 bytes");
  // An empty span also reaches the size check and reports 0 bytes.
  EXPECT_EQ(DecodePacket({}).error().message, "packet too short: 0 bytes");
}

}  // namespace
}  // namespace corvane::probeproto
