// The SNTP client request and the part of a server's answer that the NTP probe reads.
//
// Only the stratum and the transmit timestamp of the answer are used: the probe wants the
// server's idea of the time and how far from the top of the hierarchy it is, not a full NTP
// clock filter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.h"

namespace corvane::checks {

/// The size of an NTP header without extensions, of the request and of a usable answer.
inline constexpr size_t kSNTPPacketSize = 48;

/// Seconds from the NTP era's start (1900-01-01) to the Unix epoch (1970-01-01).
inline constexpr int64_t kNTPToUnixSeconds = 2208988800;

/// Leap indicator 0, version 4, mode 3 (client), then 47 zero bytes: no timestamps, so the
/// server learns nothing about this machine's clock.
std::array<uint8_t, kSNTPPacketSize> buildSNTPRequest();

/// The fields of an answer the probe uses.
struct SNTPAnswer {
  uint8_t stratum = 0;
  uint32_t transmit_seconds = 0;   // since 1900-01-01; 0 marks a Kiss-o'-Death answer
  uint32_t transmit_fraction = 0;  // units of 2^-32 s
};

/// Reads the first 48 bytes of `datagram`; later bytes (extensions, a MAC) are ignored.
/// Error: "short answer of <n> bytes (need 48)".
Expected<SNTPAnswer> readSNTPAnswer(std::span<const uint8_t> datagram);

/// The transmit timestamp as nanoseconds since the Unix epoch (fraction truncated to whole
/// nanoseconds); negative for a time before 1970.
int64_t sntpTransmitUnixNanos(const SNTPAnswer& answer);

/// The simplified SNTP offset T3 - (T1 + T4) / 2 in milliseconds, from the send time T1, the
/// server's transmit time T3 and the receive time T4, each in nanoseconds since the Unix epoch.
/// Positive when this machine's clock is behind.
double sntpOffsetMillis(int64_t t1_ns, int64_t t3_ns, int64_t t4_ns);

}  // namespace corvane::checks
