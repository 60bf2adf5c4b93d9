// The 13-byte media packet of the probe protocol: type, sequence and send time.
//
// The send time travels with the packet and an echo returns it unchanged, so the sender
// measures the round trip from its own clock alone.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

namespace corvane::probeproto {

/// Bytes of every media packet: 1 type + 4 sequence + 8 send time.
inline constexpr size_t kPacketSize = 13;

/// Sent by the scanner, echoed by the server unchanged.
inline constexpr uint8_t kPacketProbe = 1;
/// Started by the server towards the scanner (tests the inbound direction).
inline constexpr uint8_t kPacketInbound = 2;

struct Packet {
  uint8_t type = 0;
  uint32_t seq = 0;
  int64_t sent_unix_ns = 0;  // send time, nanoseconds since the Unix epoch
};

/// Writes type, sequence (big-endian) and the current time in Unix nanoseconds (big-endian)
/// into the first 13 bytes of `buffer`, which must hold at least 13.
void EncodePacket(std::span<uint8_t> buffer, uint8_t type, uint32_t seq);
/// As EncodePacket with a given send time (tests, and the server's own packets).
void EncodePacketAt(std::span<uint8_t> buffer, uint8_t type, uint32_t seq, int64_t unix_ns);

/// Reads the first 13 bytes; longer input is accepted and the rest ignored.
/// Error: "packet too short: %d bytes".
Expected<Packet> DecodePacket(std::span<const uint8_t> data);

/// Nanoseconds since the Unix epoch, from the system clock.
int64_t UnixNanosNow();

}  // namespace corvane::probeproto
