// Turning non-passing results into user-facing findings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/finding.h"
#include "model/result.h"

namespace corvane::engine {

/// One finding per result whose status is neither "pass" nor "skip", in result order;
/// nullopt when there is none.
std::optional<std::vector<model::Finding>> FindingsFromResults(
    std::string_view scan_id, const std::vector<model::Result>& results);

/// The finding of one result: severity by status and severity, title and description from
/// the summary, impact and default advice by check, tags made distinct.
model::Finding FindingFromResult(std::string_view scan_id, const model::Result& result);

/// "scan::check::target" with blanks and "/" of the target (or label) replaced by "_".
std::string FindingID(std::string_view scan_id, const model::Result& result);

/// Finding severity: error → critical; fail → critical/error/warning by the result's
/// severity; warn → warning; anything else → info.
std::string FindingSeverity(std::string_view status, std::string_view severity);

/// Tags trimmed of surrounding white space, empty and repeated ones dropped, first-seen order.
std::vector<std::string> DistinctTags(const std::vector<std::string>& tags);

/// True for the statuses that have something to report (all but "pass" and "skip").
bool IsReportable(std::string_view status);

}  // namespace corvane::engine
