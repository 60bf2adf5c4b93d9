// Catalogue entries for diagnostic rules, listed with the network checks in a scan.
#pragma once

#include <vector>

#include "model/check_metadata.h"
#include "rules/rule_pack.h"

namespace corvane::rules {

/// One entry per rule, packs in order and rules in order: ID "diagnostic_rule:" + rule ID,
/// the rule's name, its category (else "diagnostic") and description (else the pack's), the
/// pack's source and version, the pack's and rule's references (trimmed, de-duplicated,
/// sorted), risk "passive", no approval required.
std::vector<model::CheckMetadata> DiagnosticRuleMetadata(
    const std::vector<DiagnosticRulePack>& packs);

}  // namespace corvane::rules
