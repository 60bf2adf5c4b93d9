// The checks every rule pack passes before use, and the defaults it receives.
#pragma once

#include <string_view>

#include "base/error.h"
#include "rules/rule_pack.h"

namespace corvane::rules {

/// Checks `pack` and fills its defaults in place: version "1", kind
/// "diagnostic_signature_pack", default mode "passive", and per rule category "diagnostic",
/// severity "warning", confidence "medium". Empty means no characters at all (a text of blanks
/// counts as content). Operators, severities, fact paths and the uniqueness of IDs are not
/// checked, and a pack without rules is valid. Returns the first problem, in this order:
///   "diagnostic rule pack %s missing id", "diagnostic rule pack %s missing name",
///   "diagnostic rule pack %s has unsupported kind %q" (kind compared case-sensitively),
///   "diagnostic rule pack %s has unsupported default_mode %q",
///   then per rule: "diagnostic rule pack %s has rule missing id or name",
///   "diagnostic rule %s in %s has no conditions" (rule ID, source),
///   "diagnostic rule %s in %s has condition missing field or operator".
/// The pack may be partly defaulted when an error is returned.
Expected<void> validateDiagnosticRulePack(DiagnosticRulePack& pack, std::string_view source);

}  // namespace corvane::rules
