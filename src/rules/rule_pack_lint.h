// The problems of a valid rule pack that make rules never fire: a scan still uses such a pack
// (the condition simply never holds), but a pack author needs to hear of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rules/rule_pack.h"

namespace corvane::rules {

/// One text per problem, in rule and condition order:
///   "diagnostic rule %s in %s: unknown operator %q" (also a blank one),
///   "diagnostic rule %s in %s: regex %q does not compile: %s" (RE2's reason),
///   "diagnostic rule %s in %s: regex value is a %s, not a text" (a list or map),
///   "diagnostic rule %s in %s: operator %q needs a number, got %q",
///   "diagnostic rule %s in %s: duplicate rule ID, only the first can report" (each repeat).
/// Rule IDs are shown quoted (%q), the source as given.
std::vector<std::string> diagnosticRuleProblems(const DiagnosticRulePack& pack,
                                                std::string_view source);

}  // namespace corvane::rules
