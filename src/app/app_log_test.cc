/*
 * Tests the application log. FormatLogLine is checked against fixed instants for the stamp, the
 * five-character level field and escaped line breaks. AppLog::Open is checked on a real temporary
 * directory for appending across opens, the 0644 mode, creating a missing directory chain, and
 * doing nothing when the path cannot be a directory. Each test reads the file back from disk, so
 * what is checked is the bytes actually written.
 */
#include "app/app_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/temp_dir.h"

namespace corvane::app {
namespace {

// Each case text must parse; the resulting Time keeps its offset, which FormatLogLine adds to the
// Unix seconds to print wall-clock time.
model::Time At(const char* text) { return *model::ParseRFC3339(text); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AppLogTest, LineFormat) {
  struct Case {
    const char* at;
    const char* level;
    const char* message;
    const char* line;
  };
  // Each stamp is the time as written in its own offset: 08:15:02Z plus 3600 s prints 09:15:02,
  // and 04:59:59Z on the first of January minus 18000 s prints the day before. The .999 fraction
  // is dropped, not rounded up, and ERROR fills the level field so only the two blanks follow it.
  const Case cases[] = {
      {"2025-03-04T09:15:02+01:00", "INFO", "Scan saved to local store",
       "[2025-03-04 09:15:02] INFO   Scan saved to local store\n"},
      {"2025-03-04T09:15:02.999+01:00", "WARN", "x", "[2025-03-04 09:15:02] WARN   x\n"},
      {"2024-12-31T23:59:59-05:00", "ERROR", "Upload FAILED: y",
       "[2024-12-31 23:59:59] ERROR  Upload FAILED: y\n"},
      {"2024-02-29T00:00:00Z", "INFO", "", "[2024-02-29 00:00:00] INFO   \n"},
      {"2025-01-01T00:00:00Z", "ERROR", "a\nb\r\n", "[2025-01-01 00:00:00] ERROR  a\\nb\\r\\n\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLogLine(At(c.at), c.level, c.message), c.line);
  }
}

TEST(AppLogTest, AppendsWholeLinesToAFileReadableByAll) {
  corvane::testing::TempDir dir;
  // With umask 022 the expected 0644 is exactly the mode Open asks for, whatever mask the test
  // runner has; the old mask is restored before the checks.
  const mode_t old_mask = ::umask(022);
  {
    AppLog log = AppLog::Open(dir.path());
    ASSERT_TRUE(log.is_open());
    log.Info("first");
    log.Warn("second");
  }
  {
    // A second log on the same directory must append after the first two lines rather than
    // truncate them.
    AppLog log = AppLog::Open(dir.path());
    log.Error("third");
  }
  ::umask(old_mask);
  const std::string path = dir / kAppLogName;
  EXPECT_EQ(net::FilePermissions(path).value(), 0644u);
  // The stamps depend on the clock, so only their shape is matched; matching the whole file also
  // proves no other bytes were written.
  const std::regex want(
      "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] INFO   first\n"
      "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] WARN   second\n"
      "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] ERROR  third\n");
  EXPECT_TRUE(std::regex_match(ReadAll(path), want)) << ReadAll(path);
}

TEST(AppLogTest, AMissingDataDirectoryIsCreated) {
  corvane::testing::TempDir dir;
  // Two levels are missing, so Open's MakeDirs has to create the whole chain before the file can
  // be opened.
  AppLog log = AppLog::Open(dir / "fresh/data");
  EXPECT_TRUE(log.is_open());
  log.Info("kept");
  EXPECT_NE(ReadAll(dir / "fresh/data/corvane-app.log").find("INFO   kept"), std::string::npos);
}

TEST(AppLogTest, ALogThatCannotBeOpenedDoesNothing) {
  corvane::testing::TempDir dir;
  std::ofstream(dir / "file") << "not a directory";
  // A regular file where a directory is needed makes MakeDirs fail, so Open returns the log that
  // does nothing.
  AppLog log = AppLog::Open(dir / "file/below");
  EXPECT_FALSE(log.is_open());
  log.Info("lost");
  // Writing through a log whose open failed must not create the path either.
  EXPECT_FALSE(std::filesystem::exists(dir / "file/below"));
  // A default-constructed log behaves the same as one whose open failed.
  AppLog none;
  none.Error("lost too");
  EXPECT_FALSE(none.is_open());
}

}  // namespace
}  // namespace corvane::app
