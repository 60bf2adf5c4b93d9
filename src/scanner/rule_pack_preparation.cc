/*
 * Builds the rule pack list for one scan by starting from the built-in packs and appending the
 * configured ones. The configured packs are loaded together in one call. It warns about a failed
 * load and about rules that can never match.
 */
#include "scanner/rule_pack_preparation.h"

#include "rules/builtin_packs.h"
#include "rules/rule_pack_lint.h"
#include "rules/rule_pack_loader.h"

namespace corvane::scanner {

std::vector<rules::DiagnosticRulePack> PrepareRulePacks(const std::vector<std::string>& configured,
                                                        log::DiagLog& diag) {
  std::vector<rules::DiagnosticRulePack> packs = rules::BuiltinDiagnosticRulePacks();
  if (configured.empty()) return packs;
  rules::LoadedRulePacks loaded = rules::LoadDiagnosticRulePacks(configured);
  if (loaded.error) {
    diag.Warn("diagnostic rule pack load failed", {{"error", loaded.error->message}});
    return packs;
  }
  for (rules::DiagnosticRulePack& p : loaded.packs) {
    for (const std::string& problem : rules::diagnosticRuleProblems(p, p.Source)) {
      diag.Warn("diagnostic rule can never match", {{"pack", p.ID}, {"problem", problem}});
    }
    // The move comes only after the problems of `p` are logged, because the lint above still reads
    // `p`.
    packs.push_back(std::move(p));
  }
  return packs;
}

}  // namespace corvane::scanner
