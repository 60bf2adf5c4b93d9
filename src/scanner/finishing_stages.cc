/*
 * Builds the runner's finishing step from the prepared rule packs. The returned function evaluates
 * the packs over a scan's results, builds the topology, and adds the packs' rule entries and
 * summaries, all into one output.
 */
#include "scanner/finishing_stages.h"

#include <memory>

#include "rules/evaluation.h"
#include "rules/rule_metadata.h"
#include "topology/build_topology.h"

namespace corvane::scanner {

std::vector<model::DiagnosticRulePackSummary> PackSummaries(
    const std::vector<rules::DiagnosticRulePack>& packs) {
  std::vector<model::DiagnosticRulePackSummary> out;
  for (const rules::DiagnosticRulePack& p : packs) {
    // Fields are copied as the pack holds them after validation, so the filled defaults appear in
    // the summary.
    out.push_back({.ID = p.ID,
                   .Name = p.Name,
                   .Version = p.Version,
                   .Kind = p.Kind,
                   .Source = p.Source,
                   .RuleCount = static_cast<int64_t>(p.Rules.size())});
  }
  return out;
}

engine::FinishingStages MakeFinishingStages(std::vector<rules::DiagnosticRulePack> packs) {
  // Shared so that copies of the function (std::function copies its target) share one list.
  auto shared = std::make_shared<const std::vector<rules::DiagnosticRulePack>>(std::move(packs));
  // The lambda captures only the shared pointer, so every call reads the same packs and none are
  // copied per scan.
  return [shared](const std::string& scan_id, const std::string& hostname,
                  const std::vector<model::Result>& results, const model::ScanContext& context) {
    engine::FinishingOutput out;
    out.rule_findings = rules::EvaluateDiagnosticRulePacks(scan_id, *shared, results, context);
    out.topology = topology::BuildTopology(scan_id, hostname, results, context, context.DeviceList);
    out.rule_entries = rules::DiagnosticRuleMetadata(*shared);
    out.packs = PackSummaries(*shared);
    return out;
  };
}

}  // namespace corvane::scanner
