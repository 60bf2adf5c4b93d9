// "sip_cproxy_consistency": the provider's SIP proxy fleet tested as a whole.
//
// A phone registers to one cproxy, so inbound calls work as long as that one is reachable,
// while outbound calls are load-balanced across all of them and fail whenever they land on a
// blocked one. The check connects to every cloud endpoint on port 5060 at the same time and
// grades the fleet: all reachable, all blocked, or inconsistent.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/check.h"
#include "model/result.h"
#include "model/target.h"
#include "net/context.h"

namespace corvane::checks {

/// Each proxy gets 8 s to accept: enough for two retransmitted SYNs (after 1 s and 3 s) on a
/// lossy path, and the whole check still ends within 8 s because the proxies run together.
inline constexpr std::chrono::seconds kCproxyTimeout{8};

/// The outcome of one proxy's connect.
struct cproxyProbe {
  std::string label;
  std::string host;
  int64_t port = 0;
  bool ok = false;
  int64_t latency_ms = 0;  // whole milliseconds of the attempt, on failure as well
  std::optional<Error> error;
};

/// Connects to the target under a context derived with `timeout` (no other time-out) and
/// closes the connection at once.
cproxyProbe dialTCPCproxy(const net::Context& ctx, const model::Target& target,
                          net::Clock::duration timeout = kCproxyTimeout);

/// The graded fleet result of at least two probes, in cloud-target order.
model::Result buildCproxyResult(const std::vector<cproxyProbe>& probes);

/// The "skip" result with the summary "skipped: " + `reason`.
model::Result cproxySkip(const std::string& reason);

/// The whole check with a chosen per-proxy limit.
model::Result cproxyConsistencyResult(const net::Context& ctx, const model::Args& args,
                                      net::Clock::duration timeout);

/// Reads Args.CloudTargets only: the endpoints on port 5060 form the fleet; fewer than two
/// give a "skip".
class SIPCproxyConsistency final : public engine::Check {
 public:
  static constexpr std::string_view kID = "sip_cproxy_consistency";
  static constexpr std::string_view kName = "SIP Cproxy Consistency Check";
  std::string ID() const override { return std::string(kID); }
  std::string Name() const override { return std::string(kName); }
  std::vector<model::Result> BaseResults() const override;
  std::vector<model::Result> Run(const net::Context& ctx, const model::Args& args) const override;
};

}  // namespace corvane::checks
