/*
 * Converts rule packs to insertion-ordered JSON, nesting the policy, the rules and each rule's
 * conditions. Identity fields are always written, even when empty, while optional texts and lists
 * go through putText and putTexts, which omit them when empty.
 */
#include "rules/rule_pack_json.h"

namespace corvane::rules {
namespace {

// An empty string counts as absent, so the key is left out and JSON readers cannot tell an empty
// value from a missing one.
void putText(model::OrderedJSON& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}
void putTexts(model::OrderedJSON& j, const char* key, const std::vector<std::string>& v) {
  if (!v.empty()) j[key] = v;
}

}  // namespace

model::OrderedJSON ToJSON(const DiagnosticCondition& c) {
  model::OrderedJSON j = {{"field", c.Field}, {"operator", c.Operator}};
  // A null value, whether the condition named none or gave an explicit null, leaves the "value"
  // key out.
  if (!c.Value.is_null()) j["value"] = model::OrderedJSON(c.Value);
  return j;
}

model::OrderedJSON ToJSON(const DiagnosticRule& r) {
  model::OrderedJSON j = {{"id", r.ID},
                          {"name", r.Name},
                          {"category", r.Category},
                          {"severity", r.Severity},
                          {"confidence", r.Confidence}};
  putText(j, "description", r.Description);
  putText(j, "impact", r.Impact);
  // Starting from an explicit array makes a rule with no conditions serialise as an empty list
  // rather than as a missing or null key.
  model::OrderedJSON conditions = model::OrderedJSON::array();
  for (const DiagnosticCondition& c : r.Conditions) conditions.push_back(ToJSON(c));
  j["conditions"] = std::move(conditions);
  putTexts(j, "suggested_actions", r.SuggestedActions);
  putTexts(j, "tags", r.Tags);
  putTexts(j, "references", r.References);
  return j;
}

model::OrderedJSON ToJSON(const DiagnosticPolicy& p) {
  model::OrderedJSON j = {{"default_mode", p.DefaultMode}, {"allow_active", p.AllowActive}};
  // Zero, which is also what the parser gives when the key is missing, is omitted.
  if (p.MaxTargets != 0) j["max_targets"] = p.MaxTargets;
  putTexts(j, "required_approvals", p.RequiredApprovals);
  return j;
}

model::OrderedJSON ToJSON(const DiagnosticRulePack& pack) {
  model::OrderedJSON j = {{"id", pack.ID},
                          {"name", pack.Name},
                          {"version", pack.Version},
                          {"kind", pack.Kind},
                          {"source", pack.Source}};
  putText(j, "updated", pack.Updated);
  putText(j, "description", pack.Description);
  putTexts(j, "references", pack.References);
  // The policy is always written, even when default-constructed, with at least default_mode and
  // allow_active.
  j["policy"] = ToJSON(pack.Policy);
  model::OrderedJSON rules = model::OrderedJSON::array();
  for (const DiagnosticRule& r : pack.Rules) rules.push_back(ToJSON(r));
  j["rules"] = std::move(rules);
  return j;
}

}  // namespace corvane::rules
