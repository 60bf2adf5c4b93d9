/*
 * Tests OutcomeOf as the summary moves from empty through skips, passes, warnings and errors. Also
 * tests FormatReport's layout on the full fixture, and that control bytes in scan text come out
 * escaped.
 */
#include "cli/report.h"

#include <gtest/gtest.h>

#include "model/scan_fixture.h"

namespace corvane::cli {
namespace {

TEST(ReportTest, OutcomeFollowsTheWorstStatus) {
  model::ScanResult scan;
  // No result, or only skips: nothing was tested, which is not a clean site.
  EXPECT_EQ(OutcomeOf(scan).kicker, "Nothing tested");
  EXPECT_NE(OutcomeOf(scan).text.find("No check produced a result."), std::string::npos);
  // Three results, all skipped: Total is non-zero, so the skipped wording is chosen.
  scan.Summary = {.Total = 3, .Skip = 3};
  EXPECT_EQ(OutcomeOf(scan).kicker, "Nothing tested");
  EXPECT_NE(OutcomeOf(scan).text.find("Every check that ran was skipped"), std::string::npos);
  scan.Summary.Pass = 1;
  EXPECT_EQ(OutcomeOf(scan).kicker, "No urgent issues");
  scan.Summary.Warn = 2;
  EXPECT_EQ(OutcomeOf(scan).text,
            "Corvane did not find a hard failure, but 2 warnings should be checked before "
            "treating this environment as clean.");
  scan.Summary.Error = 1;
  // With one finding, IssueCount uses the finding count, 1, rather than Warn plus Error, 3, hence
  // the singular "1 issue".
  scan.Findings = std::vector<model::Finding>(1);
  EXPECT_EQ(OutcomeOf(scan).title, "Problems found that need review");
  EXPECT_NE(OutcomeOf(scan).text.find("found 1 issue that"), std::string::npos);
}

TEST(ReportTest, ListsCountsFindingsWithFirstActionAndResultsByCheck) {
  std::string report = FormatReport(model::FullScanFixture());
  EXPECT_NE(report.find("pass 2  fail 0  warn 1  skip 0  error 0  (total 3)"), std::string::npos)
      << report;
  EXPECT_NE(report.find("  [warning] Latency 160ms exceeds warning threshold 150ms\n"
                        "      Next: Apply QoS.\n"),
            std::string::npos)
      << report;
  // The status column pads "pass" to five characters before the two-space gap.
  EXPECT_NE(report.find("  TCP Port Reachability\n    pass   198.18.4.11:5060 reachable in 12ms\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Review recommended: Some items need attention"), std::string::npos);
}

TEST(ReportTest, TextFromTheScanCannotDriveTheTerminal) {
  model::ScanResult scan = model::FullScanFixture();
  // Escape, carriage-return and bell bytes from the template name, a result summary and a finding
  // title must appear only in escaped form.
  scan.TemplateName = "\x1b[2Jsite";
  (*scan.Results)[0].Summary = "reachable\x1b]0;owned\x07";
  (*scan.Findings)[0].Title = "title\rover";
  const std::string report = FormatReport(scan);
  EXPECT_EQ(report.find('\x1b'), std::string::npos) << report;
  EXPECT_EQ(report.find('\r'), std::string::npos) << report;
  EXPECT_NE(report.find("template \\x1b[2Jsite"), std::string::npos) << report;
  EXPECT_NE(report.find("reachable\\x1b]0;owned\\x07"), std::string::npos) << report;
}

}  // namespace
}  // namespace corvane::cli
