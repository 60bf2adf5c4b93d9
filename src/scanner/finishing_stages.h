// What every scan gets after its checks: rule findings, the topology, one catalogue entry per
// rule and a summary per rule pack.
#pragma once

#include <string>
#include <vector>

#include "engine/runner.h"
#include "model/scan_result.h"
#include "rules/rule_pack.h"

namespace corvane::scanner {

/// The finishing stages over `packs` (built-in first, as PrepareRulePacks returns them), for
/// the runner: the packs evaluated over the results and the context, the topology (with the
/// context's device list), the packs' rule catalogue entries and their summaries, in pack
/// order. No stage fails; without packs there are no rule findings, entries or summaries.
engine::FinishingStages MakeFinishingStages(std::vector<rules::DiagnosticRulePack> packs);

/// One summary per pack in order: ID, name, version, kind and source as validated, and the
/// number of its rules.
std::vector<model::DiagnosticRulePackSummary> PackSummaries(
    const std::vector<rules::DiagnosticRulePack>& packs);

}  // namespace corvane::scanner
