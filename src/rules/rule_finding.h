// The finding a matched diagnostic rule reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/finding.h"
#include "rules/facts.h"
#include "rules/rule_pack.h"

namespace corvane::rules {

/// The finding of `rule` of `pack`, whose conditions all held over `facts`:
/// ID "<scan>::rulepack::<pack>::<rule>" (each part through sanitizeFindingPart), check ID
/// "diagnostic_signature", severity normalizeRuleSeverity, status "fail" for critical and
/// error else "warn", certainty "INFERRED", fallbacks for a blank description (the name),
/// impact and category, tags uniqueStrings(rule tags + "diagnostic_signature", "passive"),
/// references uniqueStrings(pack + rule references), and the evidence rule_pack_id,
/// rule_pack_name, rule_pack_version, rule_id, confidence, matched_conditions (per condition:
/// field, operator as written, value, observed = the fact or null).
model::Finding diagnosticFinding(std::string_view scan_id, const DiagnosticFactTable& facts,
                                 const DiagnosticRulePack& pack, const DiagnosticRule& rule);

/// low/info give "info"; high/error give "error"; critical gives "critical"; anything else
/// (warning, medium, empty, other words) gives "warning". Trimmed, any letter case.
std::string normalizeRuleSeverity(std::string_view severity);

/// Trimmed; "unknown" when empty; every character other than an ASCII letter, digit, "-" or
/// "_" becomes one "_" (one per character, also for a multi-byte one).
std::string sanitizeFindingPart(std::string_view part);

/// Trimmed texts without empty ones and repeats, in ascending byte order.
std::vector<std::string> uniqueStrings(const std::vector<std::string>& texts);

}  // namespace corvane::rules
