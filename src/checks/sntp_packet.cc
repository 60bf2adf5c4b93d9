/*
 * Encodes the SNTP client request and decodes a server's answer. readSNTPAnswer checks the size
 * and takes the stratum and transmit timestamp, sntpTransmitUnixNanos converts that timestamp to
 * Unix nanoseconds, and sntpOffsetMillis combines it with the local send and receive times.
 */
#include "checks/sntp_packet.h"

namespace corvane::checks {
namespace {

uint32_t bigEndian32(std::span<const uint8_t> b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

}  // namespace

std::array<uint8_t, kSNTPPacketSize> buildSNTPRequest() {
  std::array<uint8_t, kSNTPPacketSize> out{};
  out[0] = 0x23;
  return out;
}

Expected<SNTPAnswer> readSNTPAnswer(std::span<const uint8_t> datagram) {
  if (datagram.size() < kSNTPPacketSize) {
    return Fail("short answer of {} bytes (need {})", datagram.size(), kSNTPPacketSize);
  }
  return SNTPAnswer{
      .stratum = datagram[1],
      .transmit_seconds = bigEndian32(datagram.subspan(40, 4)),
      .transmit_fraction = bigEndian32(datagram.subspan(44, 4)),
  };
}

int64_t sntpTransmitUnixNanos(const SNTPAnswer& answer) {
  const int64_t seconds = int64_t{answer.transmit_seconds} - kNTPToUnixSeconds;
  const auto nanos =
      static_cast<int64_t>((uint64_t{answer.transmit_fraction} * 1'000'000'000) >> 32);
  return seconds * 1'000'000'000 + nanos;
}

double sntpOffsetMillis(int64_t t1_ns, int64_t t3_ns, int64_t t4_ns) {
  // Differences first: the timestamps themselves are too large for a double to hold exactly.
  const int64_t midpoint_from_t1 = (t4_ns - t1_ns) / 2;
  // For example, T1 = 0, T3 = 15 ms and T4 = 20 ms give a midpoint of 10 ms and an offset of +5
  // ms.
  return static_cast<double>(t3_ns - t1_ns - midpoint_from_t1) / 1e6;
}

}  // namespace corvane::checks
