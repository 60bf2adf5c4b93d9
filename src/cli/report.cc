/*
 * Renders a scan as terminal text. OutcomeOf picks one of four verdicts from the summary counts,
 * worst first. FormatReport prints that verdict, the counts, each finding with its first suggested
 * action, and the results under a header per check. Every text taken from the scan goes through
 * Printable, so control bytes print as escapes instead of reaching the terminal.
 */
#include "cli/report.h"

#include <fmt/format.h>

#include "base/quote.h"

namespace corvane::cli {
namespace {

std::string Plural(int64_t n) { return n == 1 ? "" : "s"; }

// The number of findings wins when there are any; otherwise fail, warn and error are summed, so
// Fail 1 and Warn 2 with no findings count 3.
int64_t IssueCount(const model::ScanResult& scan) {
  int64_t findings = scan.Findings ? static_cast<int64_t>(scan.Findings->size()) : 0;
  if (findings != 0) return findings;
  return scan.Summary.Fail + scan.Summary.Warn + scan.Summary.Error;
}

// Falls back to the finding's impact when it suggests no action.
std::string FirstAction(const model::Finding& f) {
  if (f.SuggestedActions && !f.SuggestedActions->empty()) return f.SuggestedActions->front();
  return f.Impact;
}

// Indents every line after the first by `pad`, so multi-line advice stays readable.
std::string Indent(const std::string& text, const std::string& pad) {
  // Pads after each newline, then drops trailing spaces and newlines, so advice ending in a
  // newline leaves no padded empty line: a, newline, b, newline with a two-space pad becomes a,
  // newline, two spaces, b.
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out += pad;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
  return out;
}

}  // namespace

Outcome OutcomeOf(const model::ScanResult& scan) {
  const model::ScanSummary& s = scan.Summary;
  int64_t issues = IssueCount(scan);
  // Fail or error outranks warn, so a scan with both is Action needed.
  if (s.Fail + s.Error > 0) {
    return {"Action needed", "Problems found that need review",
            fmt::format("Corvane found {} issue{} that may affect reliability, voice quality, or "
                        "service reachability. The detailed evidence is ready for technical "
                        "review.",
                        issues, Plural(issues))};
  }
  if (s.Warn > 0) {
    return {"Review recommended", "Some items need attention",
            fmt::format("Corvane did not find a hard failure, but {} warning{} should be checked "
                        "before treating this environment as clean.",
                        issues, Plural(issues))};
  }
  // Without a single pass or finding nothing was shown: no check ran, or every result was
  // skipped because the template gave it nothing to test. That is not a clean site.
  if (s.Pass == 0 && issues == 0) {
    // Reached only with no fail, warn, error or pass; Total then tells an empty scan (0) from one
    // whose results were all skips.
    return {"Nothing tested", "No check tested anything",
            fmt::format("{} This scan says nothing about the site: check the template's "
                        "targets and checks, then scan again.",
                        s.Total == 0 ? "No check produced a result."
                                     : "Every check that ran was skipped: it had nothing to "
                                       "test.")};
  }
  return {"No urgent issues", "No immediate problems found",
          "Corvane completed the configured checks without finding urgent issues. Keep the saved "
          "evidence as a baseline and compare it with future scans."};
}

std::string FormatReport(const model::ScanResult& scan) {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\n"; };

  // Every text below comes from the scan: from the template, a peer's answer, or a stored file.
  line(fmt::format("Corvane scan {}  template {} (version {}), {} mode", Printable(scan.ScanID),
                   Printable(scan.TemplateName), Printable(scan.TemplateVersion),
                   Printable(scan.Mode)));
  Outcome outcome = OutcomeOf(scan);
  line("");
  line(fmt::format("{}: {}", outcome.kicker, outcome.title));
  line(outcome.text);
  const model::ScanSummary& s = scan.Summary;
  line("");
  line(fmt::format("pass {}  fail {}  warn {}  skip {}  error {}  (total {})", s.Pass, s.Fail,
                   s.Warn, s.Skip, s.Error, s.Total));

  if (scan.Findings && !scan.Findings->empty()) {
    line("");
    line(fmt::format("Findings ({})", scan.Findings->size()));
    for (const model::Finding& f : *scan.Findings) {
      line(fmt::format("  [{}] {}", Printable(f.Severity), Printable(f.Title)));
      std::string action = Printable(FirstAction(f), true);
      // The 12-space pad matches the width of the "      Next: " prefix, so continuation lines of
      // the action line up under its first line.
      if (!action.empty()) line(fmt::format("      Next: {}", Indent(action, "            ")));
    }
  }

  line("");
  line("Results");
  if (!scan.Results || scan.Results->empty()) {
    line("  (no check produced a result)");
  } else {
    std::string current;
    for (const model::Result& r : *scan.Results) {
      // A header is printed whenever the check name differs from the previous result's, so results
      // are expected in check order. A blank name shows the check ID instead.
      if (r.CheckName != current) {
        current = r.CheckName;
        line(fmt::format("  {}", Printable(current.empty() ? r.CheckID : current)));
      }
      // Status is left-aligned in 5 columns, so "pass" gives "    pass   " before the summary.
      line(fmt::format("    {:<5}  {}", Printable(r.Status), Printable(r.Summary)));
    }
  }
  return out;
}

}  // namespace corvane::cli
