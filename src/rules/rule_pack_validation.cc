/*
 * Checks a rule pack's required fields and fills its missing ones with defaults in place, stopping
 * at the first problem. Pack-level fields come first (id, name, version, kind, default mode), then
 * each rule in order with its conditions. A rule's defaults are written before its conditions are
 * checked.
 */
#include "rules/rule_pack_validation.h"

#include <string>

#include "base/quote.h"
#include "model/enums.h"

namespace corvane::rules {
namespace {

// Assigned as strings rather than literals, which also sidesteps a false -Wrestrict of GCC 12.
const std::string kDefaultVersion = "1";
const std::string kDefaultMode = "passive";
const std::string kDefaultCategory = "diagnostic";
const std::string kDefaultSeverity = "warning";
const std::string kDefaultConfidence = "medium";

}  // namespace

// Only empty strings count as missing. Kind and mode are compared as exact text, so a kind in a
// different case fails.
Expected<void> validateDiagnosticRulePack(DiagnosticRulePack& pack, std::string_view source) {
  namespace kind = model::pack_kind;
  if (pack.ID.empty()) return Fail("diagnostic rule pack {} missing id", source);
  if (pack.Name.empty()) return Fail("diagnostic rule pack {} missing name", source);
  // The defaults are written before the kind and mode checks, so an empty kind or mode always
  // passes.
  if (pack.Version.empty()) pack.Version = kDefaultVersion;
  if (pack.Kind.empty()) pack.Kind = kind::kDiagnosticSignature;
  if (pack.Kind != kind::kDiagnosticSignature && pack.Kind != kind::kNativeCheck &&
      pack.Kind != kind::kSecurityAdvisory) {
    return Fail("diagnostic rule pack {} has unsupported kind {}", source, Quote(pack.Kind));
  }
  if (pack.Policy.DefaultMode.empty()) pack.Policy.DefaultMode = kDefaultMode;
  if (pack.Policy.DefaultMode != "passive" && pack.Policy.DefaultMode != "safe_active") {
    return Fail("diagnostic rule pack {} has unsupported default_mode {}", source,
                Quote(pack.Policy.DefaultMode));
  }
  // Rules before a failing one keep the defaults they received, so the pack is left partly filled
  // on error.
  for (DiagnosticRule& rule : pack.Rules) {
    if (rule.ID.empty() || rule.Name.empty()) {
      return Fail("diagnostic rule pack {} has rule missing id or name", source);
    }
    if (rule.Category.empty()) rule.Category = kDefaultCategory;
    if (rule.Severity.empty()) rule.Severity = kDefaultSeverity;
    if (rule.Confidence.empty()) rule.Confidence = kDefaultConfidence;
    if (rule.Conditions.empty()) {
      return Fail("diagnostic rule {} in {} has no conditions", rule.ID, source);
    }
    for (const DiagnosticCondition& c : rule.Conditions) {
      if (c.Field.empty() || c.Operator.empty()) {
        return Fail("diagnostic rule {} in {} has condition missing field or operator", rule.ID,
                    source);
      }
    }
  }
  return {};
}

}  // namespace corvane::rules
