/*
 * Builds the fact table once, then walks packs and their rules in order. Conditions are tested
 * with a shared RegexCache, and each rule whose conditions all hold yields a finding. A set of
 * pack::rule keys lets only the first holding occurrence of a key produce a finding.
 */
#include "rules/evaluation.h"

#include <string>
#include <unordered_set>

#include "rules/condition.h"
#include "rules/facts.h"
#include "rules/rule_finding.h"

namespace corvane::rules {

std::vector<model::Finding> EvaluateDiagnosticRulePacks(
    std::string_view scan_id, const std::vector<DiagnosticRulePack>& packs,
    const std::vector<model::Result>& results, const model::ScanContext& context) {
  const DiagnosticFactTable facts = DiagnosticFacts(results, context);
  std::unordered_set<std::string> matched;
  RegexCache patterns;
  std::vector<model::Finding> findings;
  for (const DiagnosticRulePack& pack : packs) {
    for (const DiagnosticRule& rule : pack.Rules) {
      std::string key = pack.ID + "::" + rule.ID;
      // Only keys that already fired are skipped; a key whose earlier occurrence failed is tried
      // again.
      if (matched.contains(key)) continue;
      bool holds = true;
      for (const DiagnosticCondition& c : rule.Conditions) {
        if (!evalDiagnosticCondition(c.Field, c.Operator, c.Value, facts, &patterns)) {
          holds = false;
          break;
        }
      }
      if (!holds) continue;
      matched.insert(std::move(key));
      findings.push_back(diagnosticFinding(scan_id, facts, pack, rule));
    }
  }
  return findings;
}

}  // namespace corvane::rules
