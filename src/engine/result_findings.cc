/*
 * Turns check results into findings by dropping passing and skipped results, then filling each
 * finding from the result's fields and the catalogue's metadata, impact and fallback advice.
 * Severity, identifier and tag handling are small helpers, exposed so they can be tested alone.
 */
#include "engine/result_findings.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/catalogue.h"
#include "model/enums.h"

namespace corvane::engine {

namespace status = model::status;

bool IsReportable(std::string_view s) { return s != status::kPass && s != status::kSkip; }

// Examples: fail with "high" gives error; warn ignores the severity; an unrecognised status such
// as "odd" gives info.
std::string FindingSeverity(std::string_view result_status, std::string_view severity) {
  namespace fs = model::finding_severity;
  if (result_status == status::kError) return fs::kCritical;
  if (result_status == status::kFail) {
    if (severity == model::severity::kCritical) return fs::kCritical;
    if (severity == model::severity::kHigh) return fs::kError;
    return fs::kWarning;
  }
  if (result_status == status::kWarn) return fs::kWarning;
  return fs::kInfo;
}

std::string FindingID(std::string_view scan_id, const model::Result& result) {
  std::string target = result.Target.empty() ? result.TargetLabel : result.Target;
  std::replace(target.begin(), target.end(), ' ', '_');
  std::replace(target.begin(), target.end(), '/', '_');
  return fmt::format("{}::{}::{}", scan_id, result.CheckID, target);
}

std::vector<std::string> DistinctTags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const std::string& tag : tags) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    size_t begin = tag.find_first_not_of(kSpace);
    if (begin == std::string::npos) continue;
    // find_last_not_of cannot return npos here, because `begin` already found a non-space
    // character.
    std::string trimmed = tag.substr(begin, tag.find_last_not_of(kSpace) - begin + 1);
    if (std::find(out.begin(), out.end(), trimmed) == out.end()) out.push_back(trimmed);
  }
  return out;
}

model::Finding FindingFromResult(std::string_view scan_id, const model::Result& result) {
  // DefaultMetadata, not MetadataFor, is used here, so the category comes from the catalogue by
  // check id; an unknown id yields "general".
  model::CheckMetadata entry = DefaultMetadata(result.CheckID, result.CheckName);

  std::vector<std::string> actions;
  if (!result.Remediation.empty()) actions.push_back(result.Remediation);
  if (!result.FollowUp.empty()) actions.push_back(result.FollowUp);
  // Remediation comes before follow-up; the default advice is used only when both are empty.
  if (actions.empty()) actions = DefaultActionsFor(result.CheckID);

  std::vector<std::string> tags = result.Tags;
  // The category is appended last, so if a result tag already names it, DistinctTags keeps the
  // earlier one; e.g. {"cloud","tcp"} plus "cloud" gives {"cloud","tcp"}.
  tags.push_back(entry.Category);

  model::Finding f;
  f.ID = FindingID(scan_id, result);
  f.CheckID = result.CheckID;
  f.Severity = FindingSeverity(result.Status, result.Severity);
  f.Title = result.Summary;
  f.Description = result.Summary;
  f.Impact = ImpactFor(result.CheckID);
  f.SuggestedActions = std::move(actions);
  f.Tags = DistinctTags(tags);
  f.References = entry.References;
  f.Category = entry.Category;
  f.Target = result.Target;
  f.TargetLabel = result.TargetLabel;
  f.Status = result.Status;
  f.Certainty = result.Certainty;
  f.Evidence = result.Evidence;
  return f;
}

std::optional<std::vector<model::Finding>> FindingsFromResults(
    std::string_view scan_id, const std::vector<model::Result>& results) {
  // Stays nullopt rather than an empty vector when nothing is reportable; Manager::Run relies on
  // that to leave its findings unset.
  std::optional<std::vector<model::Finding>> out;
  for (const model::Result& r : results) {
    if (!IsReportable(r.Status)) continue;
    if (!out) out.emplace();
    out->push_back(FindingFromResult(scan_id, r));
  }
  return out;
}

}  // namespace corvane::engine
