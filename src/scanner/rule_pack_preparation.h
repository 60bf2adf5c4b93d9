// The rule packs of one scan: the built-in packs, then the configured ones.
#pragma once

#include <string>
#include <vector>

#include "log/diag_log.h"
#include "rules/rule_pack.h"

namespace corvane::scanner {

/// The built-in packs followed, when `configured` names any paths, by the packs loaded from
/// them in order. When any configured path fails to load, none of the configured packs is used
/// (not even those loaded before the failure): the warning "diagnostic rule pack load failed"
/// with the attribute "error" goes to `diag` and the scan goes on with the built-in packs.
/// Each problem of a loaded pack that makes a rule never fire (rules::diagnosticRuleProblems)
/// goes to `diag` as the warning "diagnostic rule can never match" with the attributes "pack"
/// and "problem"; the pack is used all the same. The files are read anew on every call.
std::vector<rules::DiagnosticRulePack> PrepareRulePacks(const std::vector<std::string>& configured,
                                                        log::DiagLog& diag);

}  // namespace corvane::scanner
