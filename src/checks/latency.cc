/*
 * Measures latency with TCP connects and grades the result. collectSamples makes up to five
 * connects a short pause apart and records how many it attempted and the time of each one that
 * succeeded. gradeLatency turns those samples into a mean, the mean absolute deviation (reported
 * as jitter), a loss percentage and min/max, and writes them as evidence. It then takes the status
 * from an ordered table of threshold rules. latencyResult copies the shared base result, times the
 * sampling and calls the grader, and Latency::Run applies it to each target whose protocol
 * matches.
 */
#include "checks/latency.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "model/enums.h"
#include "model/rounding.h"
#include "model/time.h"

namespace corvane::checks {
namespace {

// Built once on first use; every result starts as a copy of it, and BaseResults returns the same
// fields.
const model::Result& latencyBase() {
  static const model::Result base{
      .CheckID = std::string(Latency::kID),
      .CheckName = std::string(Latency::kName),
      .Severity = model::severity::kHigh,
      .Certainty = model::certainty::kVerified,
      .Mode = model::mode::kStandard,
      .Verification = model::verification::kLocal,
      .Limitations =
          "TCP connect time is a proxy for path latency. True RTP latency requires a UDP probe.",
  };
  return base;
}

// Used only for evidence values; the rule comparisons in gradeLatency use the unrounded numbers.
double round1(double v) { return model::RoundHalfAwayFromZero(v, 1); }

}  // namespace

std::vector<model::Result> Latency::BaseResults() const { return {latencyBase()}; }

LatencySamples collectSamples(const net::Context& ctx, const std::string& address,
                              net::Clock::duration interval, net::Clock::duration dial_timeout) {
  LatencySamples out;
  for (int attempt = 0; attempt < kLatencyAttempts; ++attempt) {
    // Checked before each attempt, so an already cancelled context returns attempted 0 and makes
    // no connect.
    if (ctx.Done()) return out;
    // There is no pause before the first connect. A false Sleep means the context ended mid-pause,
    // and the function returns before counting the next attempt. Example: a 300 ms context and a
    // 200 ms interval connect at 0 and at 200 ms, the pause is cut off at 300 ms, and attempted is
    // 2.
    if (attempt > 0 && !ctx.Sleep(interval)) return out;
    // Set before dialing, so a failed connect still counts as attempted and therefore as loss.
    out.attempted = attempt + 1;
    DialOutcome dial = dialTCP(ctx, address, dial_timeout);
    if (!dial.error) out.samples.push_back(dial.elapsed_ms);
  }
  return out;
}

// Sorts a copy, so the caller's order is kept. The list must not be empty, because front() and
// back() need an element; gradeLatency calls this only after its empty check.
std::pair<int64_t, int64_t> minMax(const std::vector<int64_t>& samples) {
  std::vector<int64_t> sorted = samples;
  std::sort(sorted.begin(), sorted.end());
  return {sorted.front(), sorted.back()};
}

void gradeLatency(const LatencySamples& measured, const model::Thresholds& t,
                  const std::string& address, model::Result& r) {
  const auto& s = measured.samples;
  // No connect succeeded: no statistic can be computed, so the status is error and any evidence
  // already on r is removed, whatever the thresholds are.
  if (s.empty()) {
    r.Status = model::status::kError;
    r.Summary = fmt::format("Could not reach {} for latency measurement", address);
    r.Evidence.clear();
    return;
  }
  const double n = static_cast<double>(s.size());
  double sum = 0;
  for (int64_t v : s) sum += static_cast<double>(v);
  const double mean = sum / n;
  double deviation = 0;
  for (int64_t v : s) deviation += std::abs(static_cast<double>(v) - mean);
  // Jitter is the mean absolute deviation from the mean. Example: {10,12,14,10,14} gives a sum of
  // 60 and a mean of 12; the deviations 2,0,2,2,2 sum to 8, and 8/5 gives 1.6.
  const double jitter = deviation / n;
  // Loss is the share of attempts with no sample. One sample of five attempts gives 100*4/5 =
  // 80.0. The guard keeps a zero attempted from dividing by zero.
  const double loss =
      measured.attempted > 0
          ? 100.0 * static_cast<double>(measured.attempted - static_cast<int64_t>(s.size())) /
                static_cast<double>(measured.attempted)
          : 0.0;
  const auto [lo, hi] = minMax(s);

  // Assigning replaces the whole evidence object, so keys left by an earlier grading do not
  // survive.
  r.Evidence = {
      {"samples", static_cast<int64_t>(s.size())},
      {"probes_attempted", measured.attempted},
      {"latency_mean_ms", round1(mean)},
      {"latency_min_ms", round1(static_cast<double>(lo))},
      {"latency_max_ms", round1(static_cast<double>(hi))},
      {"jitter_ms", round1(jitter)},
      {"packet_loss_pct", round1(loss)},
      {"method", "tcp_multi_probe"},
  };
  // Threshold keys appear only when the threshold is on. The millisecond thresholds stay integers
  // and the loss thresholds stay floats.
  if (t.LatencyWarnMS > 0) r.Evidence["threshold_latency_warn_ms"] = t.LatencyWarnMS;
  if (t.LatencyFailMS > 0) r.Evidence["threshold_latency_fail_ms"] = t.LatencyFailMS;
  if (t.JitterWarnMS > 0) r.Evidence["threshold_jitter_warn_ms"] = t.JitterWarnMS;
  if (t.JitterFailMS > 0) r.Evidence["threshold_jitter_fail_ms"] = t.JitterFailMS;
  if (t.PacketLossWarnPct > 0) r.Evidence["threshold_packet_loss_warn_pct"] = t.PacketLossWarnPct;
  if (t.PacketLossFailPct > 0) r.Evidence["threshold_packet_loss_fail_pct"] = t.PacketLossFailPct;

  // The first rule whose threshold is on (above 0) and reached decides; fail rules come first.
  struct Rule {
    std::string_view status, level, measure;
    double value, threshold;
    bool percent;  // loss: "%", one decimal; else milliseconds, whole
  };
  const Rule rules[] = {
      {model::status::kFail, "fail", "Latency", mean, static_cast<double>(t.LatencyFailMS), false},
      {model::status::kFail, "fail", "Packet loss", loss, t.PacketLossFailPct, true},
      {model::status::kFail, "fail", "Jitter", jitter, static_cast<double>(t.JitterFailMS), false},
      {model::status::kWarn, "warning", "Latency", mean, static_cast<double>(t.LatencyWarnMS),
       false},
      {model::status::kWarn, "warning", "Packet loss", loss, t.PacketLossWarnPct, true},
      {model::status::kWarn, "warning", "Jitter", jitter, static_cast<double>(t.JitterWarnMS),
       false},
  };
  for (const Rule& rule : rules) {
    // A value equal to its threshold counts as reached: a mean of 12 against a warn threshold of
    // 12 gives warn.
    if (rule.threshold <= 0 || rule.value < rule.threshold) continue;
    r.Status = std::string(rule.status);
    // Loss prints with one decimal and a % sign, for example "Packet loss 60.0% exceeds fail
    // threshold 50.0%". Milliseconds print the value rounded to a whole number and the threshold
    // as an integer.
    r.Summary = rule.percent
                    ? fmt::format("{} {:.1f}% exceeds {} threshold {:.1f}%", rule.measure,
                                  rule.value, rule.level, rule.threshold)
                    : fmt::format("{} {:.0f}ms exceeds {} threshold {}ms", rule.measure, rule.value,
                                  rule.level, static_cast<int64_t>(rule.threshold));
    return;
  }
  // Reached only when no rule that is switched on is met.
  r.Status = model::status::kPass;
  r.Summary = fmt::format("Latency {:.0f}ms, jitter {:.0f}ms, loss {:.1f}%", mean, jitter, loss);
}

model::Result latencyResult(const net::Context& ctx, const model::Thresholds& thresholds,
                            const model::Target& target, net::Clock::duration interval,
                            net::Clock::duration dial_timeout) {
  model::Result r = latencyBase();
  // The same "host:port" text is dialed and stored as Target, and it also appears in the error
  // summary.
  const std::string address = hostPort(target);
  r.Target = address;
  r.TargetLabel = target.Label;
  r.Tags = {"latency", "jitter", "packet_loss"};
  // The timestamps bracket only the sampling, so DurationMS includes the pauses and connects but
  // not the grading.
  r.StartedAt = model::Now();
  LatencySamples measured = collectSamples(ctx, address, interval, dial_timeout);
  r.CompletedAt = model::Now();
  r.DurationMS = model::MillisecondsBetween(r.StartedAt, r.CompletedAt);
  gradeLatency(measured, thresholds, address, r);
  return r;
}

std::vector<model::Result> Latency::Run(const net::Context& ctx, const model::Args& args) const {
  std::vector<model::Result> out;
  for (const model::Target& target : args.Targets) {
    // The match is exact and case-sensitive ("TCP" is skipped). Cloud endpoints are never looked
    // at.
    if (target.Protocol != "sip" && target.Protocol != "tcp" && target.Protocol != "https") {
      continue;
    }
    // Uses the default interval and dial timeout, so a fully sampled target spends at least four
    // 100 ms pauses.
    out.push_back(latencyResult(ctx, args.Thresholds, target));
  }
  return out;
}

}  // namespace corvane::checks
