/*
 * Packs and unpacks the 13-byte media packet by hand, most significant byte first, so the layout
 * does not depend on host byte order; EncodePacket reads the system clock once and hands the time
 * to EncodePacketAt.
 */
#include "probeproto/packet.h"

#include <chrono>

namespace corvane::probeproto {

int64_t UnixNanosNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void EncodePacketAt(std::span<uint8_t> buffer, uint8_t type, uint32_t seq, int64_t unix_ns) {
  buffer[0] = type;
  // Shifts of 24, 16, 8 and 0 write seq 0x01020304 as bytes 01 02 03 04 at offsets 1 to 4.
  for (int i = 0; i < 4; ++i) buffer[1 + i] = static_cast<uint8_t>(seq >> (24 - 8 * i));
  // Working in uint64_t keeps the bit pattern of a negative time, and decoding casts it back.
  const auto t = static_cast<uint64_t>(unix_ns);
  for (int i = 0; i < 8; ++i) buffer[5 + i] = static_cast<uint8_t>(t >> (56 - 8 * i));
}

void EncodePacket(std::span<uint8_t> buffer, uint8_t type, uint32_t seq) {
  EncodePacketAt(buffer, type, seq, UnixNanosNow());
}

Expected<Packet> DecodePacket(std::span<const uint8_t> data) {
  // The size check comes before any index, so a short datagram is never read past its end.
  if (data.size() < kPacketSize) return Fail("packet too short: {} bytes", data.size());
  Packet p;
  p.type = data[0];
  for (int i = 0; i < 4; ++i) p.seq = (p.seq << 8) | data[1 + i];
  uint64_t t = 0;
  for (int i = 0; i < 8; ++i) t = (t << 8) | data[5 + i];
  p.sent_unix_ns = static_cast<int64_t>(t);
  return p;
}

}  // namespace corvane::probeproto
