/*
 * Checks that every SIP cloud target on port 5060 accepts a TCP connection, dialing all of them in
 * parallel. A mix of reachable and unreachable targets fails, because outbound calls are
 * load-balanced across all of them; all unreachable also fails; all reachable passes. Fewer than
 * two such targets yields a skip. dialTCPCproxy turns each target into a cproxyProbe, and
 * buildCproxyResult folds those into one Result with one evidence map per target.
 */
#include "checks/sip_cproxy.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "checks/tcp.h"
#include "model/enums.h"
#include "model/provider.h"
#include "model/provider_text.h"
#include "net/bounded_tasks.h"
#include "net/tcp.h"

namespace corvane::checks {
namespace {

const model::Result& cproxyBase() {
  static const model::Result base{
      .CheckID = std::string(SIPCproxyConsistency::kID),
      .CheckName = std::string(SIPCproxyConsistency::kName),
      .Severity = model::severity::kCritical,
      .Certainty = model::certainty::kVerified,
      .Mode = model::mode::kStandard,
      .Tags = {"sip", "cproxy", "outbound"},
  };
  return base;
}

// A separate base for the skip, with NOT_OBSERVABLE certainty and no "outbound" tag; BaseResults
// returns it next to the main base.
const model::Result& cproxySkipBase() {
  static const model::Result base{
      .CheckID = std::string(SIPCproxyConsistency::kID),
      .CheckName = std::string(SIPCproxyConsistency::kName),
      .Status = model::status::kSkip,
      .Severity = model::severity::kCritical,
      .Certainty = model::certainty::kNotObservable,
      .Mode = model::mode::kStandard,
      .Tags = {"sip", "cproxy"},
  };
  return base;
}

std::string inconsistentRemediation() {
  return fmt::format(
      "Open outbound TCP 5060 to ALL cproxy IPs in {}. The phone registered to a reachable "
      "cproxy so inbound calls work. Outbound calls are load-balanced across ALL cproxies — "
      "calls that land on blocked ones fail. {}.",
      model::kProviderBlock, model::ProviderProxiesBySite());
}

std::string blockedRemediation() {
  return fmt::format(
      "Open outbound TCP 5060 to {}. Check for firewall rule changes or ISP routing issues.",
      model::kProviderBlock);
}

}  // namespace

std::vector<model::Result> SIPCproxyConsistency::BaseResults() const {
  return {cproxyBase(), cproxySkipBase()};
}

cproxyProbe dialTCPCproxy(const net::Context& ctx, const model::Target& target,
                          net::Clock::duration timeout) {
  cproxyProbe p{.label = target.Label, .host = target.Host, .port = target.Port};
  const auto start = net::Clock::now();
  // The connect runs under a context derived with the same timeout.
  const net::Context limited = ctx.WithTimeout(timeout);
  // The derived context is the only limit; the connect's own time-out matches it.
  auto conn = net::ConnectTCP(limited, hostPort(target), timeout);
  // Latency is measured for failures too, but only successful probes report it.
  p.latency_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(net::Clock::now() - start).count();
  if (conn) {
    p.ok = true;
  } else {
    p.error = conn.error();
  }
  return p;  // the connection closes here
}

model::Result buildCproxyResult(const std::vector<cproxyProbe>& probes) {
  model::Result r = cproxyBase();
  r.StartedAt = model::Now();
  const auto start = net::Clock::now();

  // One evidence map per target, in input order.
  std::vector<model::Value> maps;
  std::vector<std::string> failing;
  int64_t reachable = 0;
  for (const cproxyProbe& p : probes) {
    model::Value m = {{"cproxy", p.label}, {"host", p.host}};
    if (p.ok) {
      ++reachable;
      m["status"] = "ok";
      m["tcp_latency_ms"] = p.latency_ms;
    } else {
      failing.push_back(p.label);
      m["status"] = "unreachable";
      if (p.error) m["error"] = p.error->message;
    }
    maps.push_back(std::move(m));
  }
  const auto total = static_cast<int64_t>(probes.size());
  const auto failed = static_cast<int64_t>(failing.size());
  // Failing labels joined with ", ", for example "a, b".
  const std::string failing_names = fmt::format("{}", fmt::join(failing, ", "));

  r.Evidence = {
      {"cproxy_results", maps},
      {"total_cproxies_tested", total},
      {"reachable_cproxies", reachable},
      {"failing_cproxies", failed},
      {"inconsistent_responses", failed >= 1 && reachable >= 1},
  };
  if (failed >= 1) r.Evidence["failing_cproxy_names"] = failing_names;

  // Mixed outcomes fail first. Since callers pass at least two probes, failed == total below means
  // all are blocked, and the else branch means all are reachable.
  if (failed >= 1 && reachable >= 1) {
    r.Status = model::status::kFail;
    r.Summary = fmt::format(
        "INCONSISTENT CPROXY: {}/{} SBC IPs reachable on TCP 5060, {} blocked ({}) — outbound "
        "calls load-balanced to blocked cproxies will fail; inbound calls on the registered "
        "cproxy still work",
        reachable, total, failed, failing_names);
    r.Remediation = inconsistentRemediation();
  } else if (failed == total) {
    r.Status = model::status::kFail;
    r.Summary = fmt::format(
        "All {} cproxy SBC IPs are unreachable on TCP 5060 — no outbound or inbound calls will "
        "work",
        total);
    r.Remediation = blockedRemediation();
  } else {
    r.Status = model::status::kPass;
    r.Summary = fmt::format("All {} cproxy SBC IPs reachable via TCP 5060", reachable);
  }
  r.CompletedAt = model::Now();
  // Counted from the start of this function, so it covers building the result; the dialing happens
  // before this function is called.
  r.DurationMS =
      std::chrono::duration_cast<std::chrono::milliseconds>(net::Clock::now() - start).count();
  return r;
}

model::Result cproxySkip(const std::string& reason) {
  model::Result r = cproxySkipBase();
  r.Summary = "skipped: " + reason;
  r.StartedAt = model::Now();
  r.CompletedAt = r.StartedAt;
  return r;
}

model::Result cproxyConsistencyResult(const net::Context& ctx, const model::Args& args,
                                      net::Clock::duration timeout) {
  std::vector<model::Target> fleet;
  for (const model::Target& t : args.CloudTargets) {
    // Only targets on port 5060 take part.
    if (t.Port == 5060) fleet.push_back(t);
  }
  // Comparing outcomes needs at least two targets.
  if (fleet.size() < 2) {
    return cproxySkip("not enough SIP cloud targets configured (need ≥2 for comparison)");
  }
  std::vector<cproxyProbe> slots(fleet.size());
  // Each task writes only its own slot, so probes keep the fleet's order.
  net::RunBounded(fleet.size(), fleet.size(),
                  [&](size_t i) { slots[i] = dialTCPCproxy(ctx, fleet[i], timeout); });
  return buildCproxyResult(slots);
}

std::vector<model::Result> SIPCproxyConsistency::Run(const net::Context& ctx,
                                                     const model::Args& args) const {
  // kCproxyTimeout bounds each dial separately.
  return {cproxyConsistencyResult(ctx, args, kCproxyTimeout)};
}

}  // namespace corvane::checks
