/*
 * Implements the "dns" check: one result per distinct hostname among the run's targets and cloud
 * targets, each from a single forward lookup. IP literals are skipped, so a run listing only
 * addresses gives no results. Each lookup is timed with the net clock, and that figure is both
 * DurationMS and the evidence duration.
 */
#include "checks/dns.h"

#include <fmt/format.h>

#include <set>

#include "model/enums.h"
#include "model/time.h"
#include "net/resolver.h"

namespace corvane::checks {
namespace {

const model::Result& dnsBase() {
  static const model::Result base{
      .CheckID = std::string(DNS::kID),
      .CheckName = std::string(DNS::kName),
      .Severity = model::severity::kHigh,
      .Certainty = model::certainty::kVerified,
      .Mode = model::mode::kStandard,
      .Verification = model::verification::kLocal,
  };
  return base;
}

}  // namespace

std::vector<model::Result> DNS::BaseResults() const { return {dnsBase()}; }

model::Result dnsResult(const net::Context& ctx, const model::Target& target) {
  model::Result r = dnsBase();
  r.Target = target.Host;
  r.TargetLabel = target.Label;
  r.Tags = {"dns"};

  r.StartedAt = model::Now();
  // DurationMS comes from this clock reading, not from StartedAt and CompletedAt.
  auto start = net::Clock::now();
  auto addresses = net::LookupHost(ctx, target.Host);
  int64_t elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(net::Clock::now() - start).count();
  r.CompletedAt = model::Now();
  r.DurationMS = elapsed;
  // A failed lookup is fail, with the resolver's message in both the summary and the evidence.
  if (!addresses) {
    r.Status = model::status::kFail;
    r.Summary = fmt::format("{} did not resolve: {}", target.Host, addresses.error().message);
    r.Evidence = {{"host", target.Host}, {"error", addresses.error().message}};
    return r;
  }
  const auto count = static_cast<int64_t>(addresses->size());
  r.Status = model::status::kPass;
  r.Summary = fmt::format("{} resolved to {} address(es) in {}ms", target.Host, count, elapsed);
  r.Evidence = {{"host", target.Host},
                {"addresses", *addresses},
                {"address_count", count},
                {"duration_ms", elapsed}};
  return r;
}

std::vector<model::Result> DNS::Run(const net::Context& ctx, const model::Args& args) const {
  std::vector<const model::Target*> entries;
  // Targets come before cloud targets, so a host listed in both keeps the first entry's label.
  for (const auto& t : args.Targets) entries.push_back(&t);
  for (const auto& t : args.CloudTargets) entries.push_back(&t);

  std::set<std::string> seen;
  std::vector<model::Result> out;
  for (const model::Target* t : entries) {
    if (net::IsIPLiteral(t->Host)) continue;
    // Duplicates are dropped by host string alone; an exact repeat is looked up once.
    if (!seen.insert(t->Host).second) continue;
    out.push_back(dnsResult(ctx, *t));
  }
  return out;
}

}  // namespace corvane::checks
