// Latency and jitter: five TCP connects per target stand in for round trips; their times are
// graded against the template's thresholds.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checks/tcp.h"
#include "engine/check.h"
#include "model/result.h"
#include "model/target.h"
#include "net/context.h"

namespace corvane::checks {

/// Connects per target; five give a mean and a spread while a target costs well under a second
/// on a healthy path.
inline constexpr int kLatencyAttempts = 5;
/// The pause between two connects, so they do not queue behind each other on a slow link.
inline constexpr std::chrono::milliseconds kSampleInterval{100};

struct LatencySamples {
  std::vector<int64_t> samples;  // whole milliseconds of each successful connect
  int64_t attempted = 0;         // connects made, 0 to 5
};

/// Up to five connects to `address`, `interval` apart. Stops before an attempt once the context
/// has ended, and at once when it ends during a pause (that attempt is not counted). Failed
/// connects record nothing.
LatencySamples collectSamples(const net::Context& ctx, const std::string& address,
                              net::Clock::duration interval = kSampleInterval,
                              net::Clock::duration dial_timeout = kDialTimeout);

/// The smallest and largest sample of a non-empty list; the list is left as it is.
std::pair<int64_t, int64_t> minMax(const std::vector<int64_t>& samples);

/// Fills Status, Summary and Evidence of `result` from the samples: "error" with no evidence
/// when there is none, otherwise the first rule that holds of fail latency, loss, jitter, then
/// warn latency, loss, jitter (a threshold of 0 or below is off), else "pass". Evidence floats
/// are rounded to one decimal; the comparisons use the unrounded values.
void gradeLatency(const LatencySamples& measured, const model::Thresholds& thresholds,
                  const std::string& address, model::Result& result);

/// Measures one target ("%s:%d", whatever its protocol) and grades it.
model::Result latencyResult(const net::Context& ctx, const model::Thresholds& thresholds,
                            const model::Target& target,
                            net::Clock::duration interval = kSampleInterval,
                            net::Clock::duration dial_timeout = kDialTimeout);

/// "latency": every target whose protocol is exactly "sip", "tcp" or "https", one after
/// another, in target order. Cloud endpoints are not measured.
class Latency final : public engine::Check {
 public:
  static constexpr std::string_view kID = "latency";
  static constexpr std::string_view kName = "Latency and Jitter";
  std::string ID() const override { return std::string(kID); }
  std::string Name() const override { return std::string(kName); }
  std::vector<model::Result> BaseResults() const override;
  std::vector<model::Result> Run(const net::Context& ctx, const model::Args& args) const override;
};

}  // namespace corvane::checks
