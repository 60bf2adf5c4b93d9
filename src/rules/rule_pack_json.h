// The JSON form of a rule pack: the YAML keys, in field order, optional fields left out when
// empty (updated, description, references, max_targets, required_approvals, and a rule's
// description, impact, suggested_actions, tags, references, a condition's value).
#pragma once

#include "model/json.h"
#include "rules/rule_pack.h"

namespace corvane::rules {

model::OrderedJSON ToJSON(const DiagnosticCondition& c);
model::OrderedJSON ToJSON(const DiagnosticRule& r);
model::OrderedJSON ToJSON(const DiagnosticPolicy& p);
model::OrderedJSON ToJSON(const DiagnosticRulePack& pack);

}  // namespace corvane::rules
