/*
 * Builds one catalogue entry per rule across all packs, combining the rule's own fields with
 * pack-level fallbacks for category, description, source and version, and marking each entry as a
 * passive check that needs no approval.
 */
#include "rules/rule_metadata.h"

#include "base/unicode_text.h"
#include "rules/rule_finding.h"

namespace corvane::rules {

std::vector<model::CheckMetadata> DiagnosticRuleMetadata(
    const std::vector<DiagnosticRulePack>& packs) {
  std::vector<model::CheckMetadata> out;
  for (const DiagnosticRulePack& pack : packs) {
    for (const DiagnosticRule& rule : pack.Rules) {
      // The pack's references come first and the rule's are appended; uniqueStrings then trims,
      // drops blanks, de-duplicates and sorts them, so the order of concatenation does not show in
      // the result.
      std::vector<std::string> references = pack.References;
      references.insert(references.end(), rule.References.begin(), rule.References.end());
      out.push_back(model::CheckMetadata{
          .ID = "diagnostic_rule:" + rule.ID,
          .Name = rule.Name,
          .Category = IsBlank(rule.Category) ? "diagnostic" : rule.Category,
          .Description = IsBlank(rule.Description) ? pack.Description : rule.Description,
          .Source = pack.Source,
          .Version = pack.Version,
          .References = uniqueStrings(references),
          .Risk = "passive",
          .RequiresApproval = false,
      });
    }
  }
  return out;
}

}  // namespace corvane::rules
