// The fact table: a finished scan flattened into dotted paths, the vocabulary of rule
// conditions ("result.sip_options.evidence.alg_suspected", "target.count", ...).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "model/evidence.h"
#include "model/result.h"
#include "model/scan_result.h"

namespace corvane::rules {

/// Path to fact. A fact collected from many sources is a list (a JSON array) in source order;
/// a fact set once (metadata texts, counts, flags, numeric aggregates) is a single value,
/// never an array.
using DiagnosticFactTable = std::unordered_map<std::string, model::Value>;

/// The facts of a scan: metadata.{key}, scanner.mode/platform/advanced, template.name/version,
/// target.* and cloud_target.* (counts, hosts, labels, lower-case protocols and tags),
/// device.count/types/vendors, result.check_ids, result.issue_check_ids, and per check ID
/// (trimmed; results with a blank ID are left out) result.{id}.statuses (lower case),
/// .targets, .target_labels, .summaries, .durations_ms, .duration_ms.min/.max, .tags (lower
/// case), .evidence.{key} (one element per result that has the key, lists and maps kept whole)
/// and .evidence.{key}.min/.max over the values that read as numbers.
DiagnosticFactTable DiagnosticFacts(const std::vector<model::Result>& results,
                                    const model::ScanContext& context);

/// Appends `value` to the list at `path`, making a single value into a list first. Nothing
/// happens for an empty path, a null value, or a text that is blank (a kept text is stored
/// untrimmed). A list value becomes one element; it is never spread.
void appendFact(DiagnosticFactTable& facts, const std::string& path, const model::Value& value);

/// Keeps {path}.min and {path}.max (single floats) as the smallest and largest `x` seen;
/// not-a-number and infinities are ignored.
void updateNumericAggregate(DiagnosticFactTable& facts, const std::string& path, double x);

/// The values of a fact: a list's elements, or a single value as a list of one.
std::vector<model::Value> factValues(const model::Value& fact);

}  // namespace corvane::rules
