// "vps_probe": the UDP media path in both directions against corvane-probe on an internet
// host. The scanner sends 30 media packets which the server echoes; the server also sends 30
// of its own from another port. Which of them arrive tells outbound, return and inbound
// blocking apart; the round trips give loss and delay.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/check.h"
#include "model/evidence.h"
#include "model/result.h"
#include "net/context.h"

namespace corvane::checks {

/// Control port when the configured address names none.
inline constexpr uint16_t kProbeControlPort = 7090;
/// Media packets per exchange and their spacing: three seconds of RTP-like pacing.
inline constexpr int kProbePackets = 30;
inline constexpr std::chrono::milliseconds kProbeInterval{100};

/// What one exchange observed.
struct ProbeOutcome {
  std::string PublicIP;    // the scanner's address as the server saw the control connection
  std::string ScanExtUDP;  // where the server saw the media packets come from; "" without results
  int64_t Sent = kProbePackets;
  int64_t Echoes = 0;           // type-1 packets back, duplicates included
  int64_t Inbound = 0;          // type-2 packets from the server
  int64_t ProbeRecv = 0;        // scanner packets the server counted; 0 without results
  std::vector<double> Samples;  // round trips in milliseconds, strictly between 0 and 10000
};

/// The one result when no probe server is configured.
model::Result skipProbeResult();

/// The exchange with one server. `url` is "host:port" or a bare host (port 7090). Errors:
/// "connect: %w", "open UDP: %w", "send hello: %w", "read response: %w", "rejected: %s",
/// "unexpected response type: %q", "resolve probe UDP: %w". A missing or malformed results
/// message is not an error: ProbeRecv stays 0 and ScanExtUDP empty.
Expected<ProbeOutcome> executeProbe(const net::Context& ctx, const std::string& url,
                                    const std::string& token);

/// The evidence of a completed exchange.
model::Evidence buildEvidence(const std::string& name, const std::string& url,
                              const ProbeOutcome& outcome);

struct ProbeVerdict {
  std::string Status;
  std::string Summary;
  std::string Remediation;
  std::string FollowUp;
  std::vector<std::string> Tags;  // appended after the base tags
  model::Evidence Evidence;       // replaces equal keys of buildEvidence's
};

/// The first matching row of: double NAT, nothing reached the server, no echo back, no
/// server-started packet back, loss over 20 %, loss over 5 %, else pass.
ProbeVerdict diagnoseProbe(const std::string& name, const ProbeOutcome& outcome);

/// One server's result: "error" with the exchange's error, else judged by diagnoseProbe.
model::Result runVPSProbe(const net::Context& ctx, const std::string& name, const std::string& url,
                          const std::string& token);

/// One worker per configured server, results in configuration order. A server's own token,
/// when set, is sent instead of the scan's token.
class VPSProbe final : public engine::Check {
 public:
  static constexpr std::string_view kID = "vps_probe";
  static constexpr std::string_view kName = "VPS Bidirectional Probe";
  std::string ID() const override { return std::string(kID); }
  std::string Name() const override { return std::string(kName); }
  std::vector<model::Result> BaseResults() const override;
  std::vector<model::Result> Run(const net::Context& ctx, const model::Args& args) const override;
};

}  // namespace corvane::checks
