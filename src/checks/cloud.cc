/*
 * Probes cloud endpoints for reachability. probeCloud spreads the endpoints over a bounded pool
 * and sends each one, by its protocol, either to cloudTCPResult (a TCP dial) or to
 * cloudHTTPSResult (a HEAD request through one shared HttpClient). Both start from a copy of the
 * static cloudBase made by startCloudResult, and both record failures through recordFailure, so
 * each failed endpoint lists itself under "unreachable_targets". A request that fails validation
 * gets cloudErrorResult instead. Each result goes into its endpoint's own slot, and empty slots
 * are dropped, so output keeps endpoint order.
 */
#include "checks/cloud.h"

#include <fmt/format.h>

#include "model/enums.h"
#include "net/bounded_tasks.h"

namespace corvane::checks {
namespace {

const model::Result& cloudBase() {
  // A function-local static, built once on first use and only copied afterwards; every normal
  // result starts as a copy of it.
  static const model::Result base{
      .CheckID = std::string(CloudReachability::kID),
      .CheckName = std::string(CloudReachability::kName),
      .Certainty = model::certainty::kVerified,
      .Mode = model::mode::kStandard,
      .Verification = model::verification::kLocal,
  };
  return base;
}

// Used only when an HTTPS request cannot be built: the probe never ran, so nothing is verified.
const model::Result& cloudErrorBase() {
  // Severity is fixed at high here whatever target.Required says, and Certainty is empty because
  // nothing was probed.
  static const model::Result base{
      .CheckID = std::string(CloudReachability::kID),
      .CheckName = std::string(CloudReachability::kName),
      .Status = model::status::kError,
      .Severity = model::severity::kHigh,
      .Certainty = "",
      .Mode = model::mode::kStandard,
      .Verification = model::verification::kLocal,
  };
  return base;
}

model::Result startCloudResult(const model::Target& target, std::string target_text) {
  model::Result r = cloudBase();
  r.Target = std::move(target_text);
  r.TargetLabel = target.Label;
  // A Required endpoint raises the severity to critical: Required=true gives "critical", otherwise
  // "high". The severity is set even when the result later passes.
  r.Severity = target.Required ? model::severity::kCritical : model::severity::kHigh;
  return r;
}

// A failed probe names its endpoint for the rule packs, which look for a port such as "2160"
// among the unreachable targets.
void recordFailure(model::Result& r, const std::string& error) {
  r.Status = model::status::kFail;
  // r.Target is the text startCloudResult received, so a TCP failure lists "host:port" and an
  // HTTPS failure lists the full URL.
  r.Summary = fmt::format("{} unreachable: {}", r.TargetLabel, error);
  r.Evidence = {{"connected", false},
                {"error", error},
                {"unreachable_targets", std::vector<std::string>{r.Target}}};
}

}  // namespace

std::vector<model::Result> CloudReachability::BaseResults() const {
  return {cloudBase(), cloudErrorBase()};
}

model::Result cloudTCPResult(const net::Context& ctx, const model::Target& target,
                             net::Clock::duration dial_timeout) {
  model::Result r = startCloudResult(target, hostPort(target));
  r.Tags = {"cloud", "tcp"};
  r.StartedAt = model::Now();
  // Duration and latency both come from the dial's own timing, not from the StartedAt/CompletedAt
  // stamps.
  DialOutcome dial = dialTCP(ctx, r.Target, dial_timeout);
  r.CompletedAt = model::Now();
  r.DurationMS = dial.elapsed_ms;
  if (dial.error) {
    recordFailure(r, dial.error->message);
  } else {
    r.Status = model::status::kPass;
    r.Summary = fmt::format("{} reachable in {}ms", target.Label, dial.elapsed_ms);
    r.Evidence = {{"connected", true}, {"latency_ms", dial.elapsed_ms}};
  }
  return r;
}

model::Result cloudErrorResult(const model::Time& started_at, const std::string& message,
                               const model::Target& target) {
  model::Result r = cloudErrorBase();
  r.Target = hostPort(target);
  r.TargetLabel = target.Label;
  r.Summary = message;
  r.StartedAt = started_at;
  r.CompletedAt = model::Now();
  r.Tags = {"cloud"};
  return r;
}

model::Result cloudHTTPSResult(const net::Context& ctx, const model::Target& target,
                               const net::HttpClient& client, std::chrono::milliseconds timeout) {
  const std::string url = fmt::format("https://{}:{}", target.Host, target.Port);
  const model::Time started_at = model::Now();
  const auto start = net::Clock::now();
  const net::HttpRequest request{
      .method = "HEAD",
      .url = url,
      .timeout = timeout,
      .follow_redirects = false,
      .read_body = false,
  };
  // Validation runs before startCloudResult, so an unbuildable request reports Target as
  // "host:port" rather than the URL, with no evidence and no duration.
  if (auto valid = net::ValidateRequest(request); !valid) {
    return cloudErrorResult(started_at, "build request: " + valid.error().message, target);
  }

  model::Result r = startCloudResult(target, url);
  r.Tags = {"cloud", "https"};
  r.StartedAt = started_at;
  auto response = client.Do(ctx, request);
  int64_t elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(net::Clock::now() - start).count();
  r.CompletedAt = model::Now();
  r.DurationMS = elapsed;
  if (!response) {
    recordFailure(r, response.error().message);
    return r;
  }
  // Any HTTP status counts as reachable, 404 and 500 included, and a 302 is reported as itself
  // because redirects are off.
  const auto status = static_cast<int64_t>(response->status);
  r.Status = model::status::kPass;
  r.Summary = fmt::format("{} reachable (HTTP {}) in {}ms", target.Label, status, elapsed);
  r.Evidence = {{"connected", true}, {"status_code", status}, {"latency_ms", elapsed}};
  return r;
}

std::vector<model::Result> probeCloud(const net::Context& ctx,
                                      const std::vector<model::Target>& endpoints,
                                      const CloudOptions& options) {
  const net::HttpClient client(options.http);
  // Each task writes only its own slot; RunBounded returns after the last task, so the slots
  // are read without a lock.
  std::vector<model::Result> slots(endpoints.size());
  // At most probe_limit tasks run at once; index i maps one-to-one to endpoints[i] and slots[i].
  net::RunBounded(endpoints.size(), options.probe_limit, [&](size_t i) {
    const model::Target& target = endpoints[i];
    // The protocol match is exact and case-sensitive: "udp" or "HTTPS" leaves the slot
    // default-constructed.
    if (target.Protocol == "sip" || target.Protocol == "tcp") {
      slots[i] = cloudTCPResult(ctx, target, options.dial_timeout);
    } else if (target.Protocol == "https") {
      slots[i] = cloudHTTPSResult(ctx, target, client, options.https_timeout);
    }
  });
  std::vector<model::Result> out;
  for (auto& r : slots) {
    // A default slot has an empty CheckID, which marks a skipped endpoint; dropping these slots
    // keeps the other results in endpoint order.
    if (!r.CheckID.empty()) out.push_back(std::move(r));
  }
  return out;
}

std::vector<model::Result> CloudReachability::Run(const net::Context& ctx,
                                                  const model::Args& args) const {
  return probeCloud(ctx, args.CloudTargets, options_);
}

}  // namespace corvane::checks
