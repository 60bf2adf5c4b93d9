/*
 * Checks the line layout DiagLog writes and which values LogfmtValue quotes.
 */
#include "log/diag_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace corvane::log {
namespace {

TEST(DiagLogTest, WritesOneLogfmtLinePerMessage) {
  std::ostringstream out;
  DiagLog log(out);
  // The empty attribute must come out as empty="" and the text with blanks quoted, while the scan
  // ID stays bare.
  log.Warn("error report log upload failed",
           {{"scan_id", "crv_1"}, {"error", "backend returned 503"}, {"empty", ""}});
  log.Info("done");
  std::string text = out.str();
  EXPECT_TRUE(std::regex_search(
      text, std::regex(R"(^time=\S+ level=WARN msg="error report log upload failed" )"
                       R"(scan_id=crv_1 error="backend returned 503" empty=""\n)")))
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\ntime=\S+ level=INFO msg=done\n$)"))) << text;
}

TEST(DiagLogTest, QuotesWhatWouldBreakTheLine) {
  EXPECT_EQ(LogfmtValue("plain"), "plain");
  EXPECT_EQ(LogfmtValue("a=b"), "\"a=b\"");
  // The quotes and the newline are escaped inside the quotes, so the value cannot end the line or
  // its field early.
  EXPECT_EQ(LogfmtValue("say \"hi\"\n"), "\"say \\\"hi\\\"\\n\"");
}

}  // namespace
}  // namespace corvane::log
