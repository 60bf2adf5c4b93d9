// The UDP echo exchange with the echo responder: bursts of small datagrams paced like RTP,
// counted and timed on their way back, plus the quick echo on the RTP-range port, the public
// IP lookup and the evidence built from the measurements.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "model/evidence.h"
#include "net/context.h"

namespace corvane::checks {

/// Datagrams per exchange and their spacing: the 20 ms packet time of RTP audio.
inline constexpr int kEchoPackets = 30;
inline constexpr std::chrono::milliseconds kEchoInterval{20};
/// How long the exchange collects echoes; a full set does not end it early, so that late
/// echoes of a slow path are still counted (the burst itself takes 0.6 s).
inline constexpr std::chrono::seconds kEchoCollect{8};

struct EchoExchange {
  int64_t sent = 0;
  int64_t received = 0;         // distinct sequence numbers echoed
  std::vector<double> samples;  // round trips in whole milliseconds, in arrival order
};

/// The main exchange: 30 echo datagrams 20 ms apart to `address` ("host:port"), echoes counted
/// for `collect` after the start. Each sequence number counts once, with its first echo.
/// Errors only when nothing could be sent: "resolve %s: %w", "dial %s: %w".
Expected<EchoExchange> execUDPMediaProbe(const net::Context& ctx, const std::string& address,
                                         net::Clock::duration collect = kEchoCollect);

/// Five echo datagrams to `address`; true when any accepted echo comes back within 2 s.
/// Every failure is false.
bool quickUDPEchoCheck(const net::Context& ctx, const std::string& address);

/// The public IP from the first of `services` (HTTPS URLs answering with the address as
/// plain text) that answers 200 with an IP address in its first 64 bytes; 5 s for all of
/// them together. "" when none did.
std::string fetchMediaProbePublicIP(const net::Context& ctx,
                                    const std::vector<std::string>& services);

/// "target", "packets_sent", "packets_received", "packets_lost", "public_ip", "loss_pct" and,
/// with samples, "rtt_mean_ms" and "rtt_jitter_ms" (mean absolute deviation).
model::Evidence buildUDPMediaEvidence(const std::string& address, int64_t sent, int64_t received,
                                      const std::vector<double>& samples,
                                      const std::string& public_ip);

/// "host:port" resolved to "ip:port" (the first address of any family).
/// Error: "resolve <address>: <reason>".
Expected<std::string> resolveUDPAddress(const net::Context& ctx, const std::string& address);

}  // namespace corvane::checks
