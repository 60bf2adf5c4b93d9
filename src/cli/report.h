// The readable scan report the command line prints: outcome, counts, findings with their
// first suggested action, and the results grouped by check.
#pragma once

#include <string>

#include "model/scan_result.h"

namespace corvane::cli {

struct Outcome {
  // "Action needed", "Review recommended", "Nothing tested", "No urgent issues"
  std::string kicker;
  std::string title;
  std::string text;
};

/// The outcome of a scan, in the same words as the desktop page; a scan without a single pass,
/// fail, warn, error or finding (no result, or only skips) is "Nothing tested", never a clean
/// site.
Outcome OutcomeOf(const model::ScanResult& scan);

/// The whole report, ending with a newline.
std::string FormatReport(const model::ScanResult& scan);

}  // namespace corvane::cli
