// The readable scan report the command line prints: outcome, counts, findings with their
// first suggested action, and the results grouped by check.
#pragma once

#include <string>

#include "model/scan_result.h"

namespace corvane::cli {

struct Outcome {
  std::string kicker;  // "Action needed", "Review recommended", "No urgent issues"
  std::string title;
  std::string text;
};

/// The outcome of a scan, in the same words as the desktop page.
Outcome OutcomeOf(const model::ScanResult& scan);

/// The whole report, ending with a newline.
std::string FormatReport(const model::ScanResult& scan);

}  // namespace corvane::cli
