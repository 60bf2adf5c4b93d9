// The rule packs compiled into the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rules/rule_pack.h"

namespace corvane::rules {

/// Every built-in file named "*.yaml" (exact case) at the top of the built-in pack folder, in
/// name order, parsed with the source name "builtin:" + file name. The provider's addresses
/// are filled in first (model::ExpandProviderPlaceholders). A file that does not parse or validate
/// is left out without a message.
std::vector<DiagnosticRulePack> BuiltinDiagnosticRulePacks();

}  // namespace corvane::rules
