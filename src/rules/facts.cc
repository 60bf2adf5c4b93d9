/*
 * Flattens a scan's context and results into a table keyed by path. Most context facts are set
 * once by assignment. Per-target, per-device and per-result facts grow as lists through
 * appendFact, in input order. Durations and numeric evidence also feed running min and max slots
 * through updateNumericAggregate, and factValues reads either shape back as a list.
 */
#include "rules/facts.h"

#include <cmath>

#include "base/unicode_text.h"
#include "rules/fact_value.h"

namespace corvane::rules {

void appendFact(DiagnosticFactTable& facts, const std::string& path, const model::Value& value) {
  if (path.empty() || value.is_null()) return;
  if (value.is_string() && IsBlank(value.get_ref<const std::string&>())) return;
  // try_emplace inserts an empty array only when the path is new. An existing single value, such
  // as one set by plain assignment, is wrapped into a list of one before the append.
  auto [it, inserted] = facts.try_emplace(path, model::Value::array());
  model::Value& fact = it->second;
  if (!inserted && !fact.is_array()) {
    model::Value single = std::move(fact);
    fact = model::Value::array();
    fact.push_back(std::move(single));
  }
  fact.push_back(value);
}

void updateNumericAggregate(DiagnosticFactTable& facts, const std::string& path, double x) {
  if (!std::isfinite(x)) return;
  // Each slot starts as null from operator[], so the first finite x always fills it. After that, x
  // replaces it only when better says x wins.
  auto update = [&](const std::string& p, bool (*better)(double, double)) {
    model::Value& slot = facts[p];
    if (!slot.is_number() || better(x, slot.get<double>())) slot = x;
  };
  update(path + ".min", [](double a, double b) { return a < b; });
  update(path + ".max", [](double a, double b) { return a > b; });
}

std::vector<model::Value> factValues(const model::Value& fact) {
  if (fact.is_array()) return std::vector<model::Value>(fact.begin(), fact.end());
  return {fact};
}

DiagnosticFactTable DiagnosticFacts(const std::vector<model::Result>& results,
                                    const model::ScanContext& context) {
  DiagnosticFactTable facts;
  for (const auto& [key, value] : context.Metadata) {
    // Metadata is copied in full, and the mode, platform and template entries are also mirrored
    // under their own paths.
    facts["metadata." + key] = value;
    if (key == "mode") facts["scanner.mode"] = value;
    if (key == "platform") facts["scanner.platform"] = value;
    if (key == "template_name") facts["template.name"] = value;
    if (key == "template_version") facts["template.version"] = value;
  }

  facts["scanner.advanced"] = context.Advanced;
  const std::vector<model::Target> no_targets;
  // When context.Targets holds no list, an empty one stands in, so target.count is still set, to
  // 0.
  const std::vector<model::Target>& targets = context.Targets ? *context.Targets : no_targets;
  facts["target.count"] = static_cast<int64_t>(targets.size());
  for (const model::Target& t : targets) {
    appendFact(facts, "target.hosts", t.Host);
    appendFact(facts, "target.labels", t.Label);
    appendFact(facts, "target.protocols", ToLower(t.Protocol));
    for (const std::string& tag : t.Tags) appendFact(facts, "target.tags", ToLower(tag));
  }
  facts["cloud_target.count"] = static_cast<int64_t>(context.CloudTargets.size());
  for (const model::Target& t : context.CloudTargets) {
    appendFact(facts, "cloud_target.hosts", t.Host);
    appendFact(facts, "cloud_target.protocols", ToLower(t.Protocol));
  }
  facts["device.count"] = static_cast<int64_t>(context.DeviceList.size());
  for (const model::DiscoveredDevice& d : context.DeviceList) {
    appendFact(facts, "device.types", d.DeviceType);
    appendFact(facts, "device.vendors", d.Vendor);
  }

  for (const model::Result& r : results) {
    std::string id(TrimSpace(r.CheckID));
    // A result whose ID is blank after trimming adds no facts at all, not even its evidence.
    if (id.empty()) continue;
    const std::string prefix = "result." + id + ".";
    // Repeated IDs are kept, one entry per result.
    appendFact(facts, "result.check_ids", id);
    appendFact(facts, prefix + "statuses", ToLower(r.Status));
    appendFact(facts, prefix + "targets", r.Target);
    appendFact(facts, prefix + "target_labels", r.TargetLabel);
    appendFact(facts, prefix + "summaries", r.Summary);
    appendFact(facts, prefix + "durations_ms", r.DurationMS);
    updateNumericAggregate(facts, prefix + "duration_ms", static_cast<double>(r.DurationMS));
    for (const std::string& tag : r.Tags) appendFact(facts, prefix + "tags", ToLower(tag));
    // The status is compared as given, before lowering, so only exact "pass" and "skip" stay out
    // of the issue list; "Warn" counts as an issue.
    if (r.Status != "pass" && r.Status != "skip") appendFact(facts, "result.issue_check_ids", id);
    for (const auto& [key, value] : r.Evidence) {
      const std::string path = prefix + "evidence." + key;
      appendFact(facts, path, value);
      // Only values that read as numbers feed the aggregate, so numeric texts count and other
      // texts do not.
      if (std::optional<double> n = numberValue(value)) updateNumericAggregate(facts, path, *n);
    }
  }
  return facts;
}

}  // namespace corvane::rules
