// Running the rule packs of a scan over its facts.
#pragma once

#include <string_view>
#include <vector>

#include "model/finding.h"
#include "model/result.h"
#include "model/scan_result.h"
#include "rules/rule_pack.h"

namespace corvane::rules {

/// The findings of every rule whose conditions all hold, in pack order and rule order within a
/// pack. The facts are built once. A rule is keyed by its raw pack ID and rule ID; once a key
/// has produced a finding, later rules with the same key are skipped, so a repeated rule ID
/// (within a pack, or across packs with the same ID) yields at most one finding: the first
/// occurrence whose conditions hold. Conditions are tested in order and stop at the first that
/// fails. Never fails; reads nothing but its arguments.
std::vector<model::Finding> EvaluateDiagnosticRulePacks(
    std::string_view scan_id, const std::vector<DiagnosticRulePack>& packs,
    const std::vector<model::Result>& results, const model::ScanContext& context);

}  // namespace corvane::rules
