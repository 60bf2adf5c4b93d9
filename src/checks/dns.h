// DNS resolution: every distinct host name among the template's targets and cloud endpoints is
// looked up once through the system resolver.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/check.h"
#include "model/result.h"
#include "model/target.h"
#include "net/context.h"

namespace corvane::checks {

/// Looks up the target's host (all address families, bounded only by the context and the
/// resolver) and returns its "dns" result: pass with the addresses in the resolver's order, or
/// fail with the resolver's text. Severity is always "high".
model::Result dnsResult(const net::Context& ctx, const model::Target& target);

/// "dns": the targets followed by the cloud endpoints, skipping IP literals and hosts already
/// looked up in this run (exact text; the first entry supplies the label). An empty host is
/// not a literal and fails like any unresolvable name.
class DNS final : public engine::Check {
 public:
  static constexpr std::string_view kID = "dns";
  static constexpr std::string_view kName = "DNS Resolution";
  std::string ID() const override { return std::string(kID); }
  std::string Name() const override { return std::string(kName); }
  std::vector<model::Result> BaseResults() const override;
  std::vector<model::Result> Run(const net::Context& ctx, const model::Args& args) const override;
};

}  // namespace corvane::checks
