/*
 * Tests ScanSession end to end with a fake orchestration and real uploads to a local test backend.
 * The fixture's Start feeds a fixed configuration result, points the data directory at a temporary
 * directory, records every ScanRequest, and counts uploader calls before forwarding them to
 * scanner::Upload with a 2000 ms limit. Log lines are read back from the file with their stamps
 * stripped, so tests compare exact text and skip the start-up block by counting its lines. Cases
 * cover empty, half and full configuration, and failed scans, saves, stores and uploads, with
 * saving or uploading turned off.
 */
#include "app/scan_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "model/scan_fixture.h"
#include "scanner/upload.h"
#include "tests/backend/test_backend.h"
#include "tests/support/temp_dir.h"

namespace corvane::app {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// A distinctive token value, so the tests can check that it never appears in the log.
constexpr char kToken[] = "tok-51c0ffee7a9b2d44";

// The start-up warnings for an empty URL, as LogLines returns them: the level padded to five
// characters, two blanks, then the message.
const std::vector<std::string> kNoURLLines = {
    "WARN   Backend URL    : NOT SET — uploads will be skipped",
    "WARN     Fix: go to GitHub → Corvane repo → Settings → Secrets → Actions",
    "WARN          add secret DRAVIK_BACKEND_URL = <your Dravik server URL>",
    "WARN          then re-run the Build and Release workflow to rebuild the app",
};
// The start-up warnings for an empty token, in the same form.
const std::vector<std::string> kNoTokenLines = {
    "WARN   Auth token     : NOT SET — uploads will be skipped",
    "WARN     Fix: add secret DRAVIK_SCANNER_TOKEN in the same GitHub secrets page",
};

class ScanSessionTest : public ::testing::Test {
 protected:
  // Starts a session on `cfg` (an error: the configuration could not be loaded) whose scans
  // come from a fake orchestration and whose uploads go to the test backend with a short limit.
  ScanSession Start(Expected<config::Config> cfg, std::string program = kDesktopProgramName) {
    StartupOptions o;
    o.program_name = std::move(program);
    // The lambda holds its own copy of cfg, so each call returns the same configuration or error.
    o.load_config = [cfg] { return cfg; };
    o.data_dir = [this](const config::Config&) -> Expected<std::string> { return dir_.path(); };
    o.orchestrate = [this](const net::Context&, const scanner::ScanRequest& req,
                           log::DiagLog&) -> Expected<model::ScanResult> {
      requests_.push_back(req);
      // Calls the progress callback once, so a test can see ScanOptions.progress reach the
      // request.
      if (req.progress) req.progress(1, 1, "DNS Resolution");
      // The template name "nope" is the only way to make this fake orchestration fail.
      if (req.template_name == "nope") return Fail("load template \"nope\": not found");
      model::ScanResult scan = model::FullScanFixture();
      // IDs follow the count of requests so far: the first scan is crv_5e551001, the second
      // crv_5e551002, so scans within one test never share an ID.
      scan.ScanID = "crv_5e55" + std::to_string(1000 + requests_.size());
      return scan;
    };
    o.upload = [this](const net::Context& c, const config::Config& cfg, const store::Store* st,
                      const model::ScanResult& scan, log::DiagLog& d) {
      // The counter rises only when the session really calls the uploader, so it shows that a
      // skipped upload made no call.
      ++uploads_;
      return scanner::Upload(c, cfg, st, scan, d, {std::chrono::milliseconds(2000)});
    };
    return ScanSession::Start(net::Context(), std::move(o), diag_, err_);
  }

  // A configuration with both the test backend's URL and the token set, so uploads are attempted.
  config::Config Configured() const { return {.BackendURL = backend_.URL(), .Token = kToken}; }

  // The log's lines without their time stamps; every line must have one.
  std::vector<std::string> LogLines() const {
    std::ifstream in(dir_ / kAppLogName);
    std::vector<std::string> lines;
    // The group captures everything after the stamp and its one blank, so each line starts with
    // the padded level.
    static const std::regex stamp(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (.*))");
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      // A line without a stamp fails the test and adds an empty capture, so later lines keep their
      // positions.
      EXPECT_TRUE(std::regex_match(line, m, stamp)) << line;
      lines.push_back(m[1]);
    }
    return lines;
  }

  std::vector<std::string> LinesFrom(size_t first) const {
    auto lines = LogLines();
    // first is clamped to the line count, so a short log yields an empty list instead of an
    // iterator past the end.
    return {lines.begin() + static_cast<long>(std::min(first, lines.size())), lines.end()};
  }

  std::string LogText() const {
    std::ifstream in(dir_ / kAppLogName);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  corvane::testing::TempDir dir_;
  corvane::testing::TestBackend backend_;
  std::ostringstream diag_text_;
  // diag_text_ is declared before diag_, so the stream exists when diag_ is built on it.
  log::DiagLog diag_{diag_text_};
  std::ostringstream err_;
  std::vector<scanner::ScanRequest> requests_;
  int uploads_ = 0;
};

TEST_F(ScanSessionTest, EmptyConfigurationWarnsAtStartAndSkipsEveryUpload) {
  // A configuration error leaves the session on an empty configuration, so both warning groups
  // come before the store line.
  ScanSession s = Start(std::unexpected(Error{"parse config x.yaml: bad"}));
  ASSERT_TRUE(s.ConfigError());
  EXPECT_EQ(s.Config(), config::Config{});
  std::vector<std::string> want = {"INFO   === Corvane Desktop started (version 0.1.0) ===",
                                   "INFO   Data directory : " + dir_.path()};
  want.insert(want.end(), kNoURLLines.begin(), kNoURLLines.end());
  want.insert(want.end(), kNoTokenLines.begin(), kNoTokenLines.end());
  want.push_back("INFO   Local scan store ready");
  EXPECT_THAT(LogLines(), ElementsAreArray(want));

  std::vector<std::string> progress;
  ScanOptions opts;
  opts.progress = [&](int, int, const std::string& name) { progress.push_back(name); };
  auto out = s.Scan("default", false, opts);
  ASSERT_TRUE(out) << out.error().message;
  const std::string id = out->result.ScanID;
  // After the start-up block: the scan is still saved, then the upload is skipped with the
  // combined reason.
  EXPECT_THAT(LinesFrom(want.size()),
              ElementsAre("INFO   --- Scan started (template: default, mode: standard) ---",
                          "INFO   Scan finished  : " + id + "  (pass=2  fail=0  warn=1)",
                          "INFO   Scan saved to local store",
                          "WARN   Upload skipped — backend URL and auth token are both missing",
                          "WARN     See startup warnings above for how to fix this"));
  EXPECT_EQ(out->upload.Text(), "upload skipped: backend URL and auth token are both missing");
  // A skipped upload counts as not attempted, and neither the uploader nor the backend saw a
  // request.
  EXPECT_FALSE(out->upload.Attempted());
  EXPECT_EQ(uploads_, 0);
  EXPECT_TRUE(backend_.Requests().empty());
  EXPECT_THAT(progress, ElementsAre("DNS Resolution"));

  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].template_name, "default");
  EXPECT_FALSE(requests_[0].advanced);
  EXPECT_EQ(requests_[0].scanner_version, "0.1.0");
  // The request carries the session's own configuration by address.
  EXPECT_EQ(requests_[0].config, &s.Config());
  // The stored copy stays queued because no upload was made.
  EXPECT_EQ(s.Store()->LoadScan(id)->UploadStatus, "queued");
}

TEST_F(ScanSessionTest, UploadsWhenConfiguredAndKeepsTheReturnedResultQueued) {
  // A configured session logs the URL and only "set" for the token; the given program name appears
  // in the first line.
  ScanSession s = Start(Configured(), "Corvane command line");
  EXPECT_THAT(LogLines(),
              ElementsAre("INFO   === Corvane command line started (version 0.1.0) ===",
                          "INFO   Data directory : " + dir_.path(),
                          "INFO   Backend URL    : " + backend_.URL(),
                          "INFO   Auth token     : set", "INFO   Local scan store ready"));
  auto out = s.Scan("bv", true);
  ASSERT_TRUE(out) << out.error().message;
  const std::string id = out->result.ScanID;
  // Skips the five start-up lines of a fully configured session.
  EXPECT_THAT(LinesFrom(5),
              ElementsAre("INFO   --- Scan started (template: bv, mode: advanced) ---",
                          "INFO   Scan finished  : " + id + "  (pass=2  fail=0  warn=1)",
                          "INFO   Scan saved to local store",
                          "INFO   Uploading scan to " + backend_.URL() + " ...",
                          "INFO   Upload succeeded: " + id));
  EXPECT_EQ(out->upload.Text(), "uploaded");
  // The returned result keeps the orchestration's queued status while the copy saved in this run
  // is marked uploaded in the store.
  EXPECT_EQ(out->result.UploadStatus, "queued");
  EXPECT_EQ(s.Store()->LoadScan(id)->UploadStatus, "uploaded");
  EXPECT_EQ(backend_.RequestsTo("/api/v1/scans").size(), 1u);
  // The token was sent to the backend but never reached the log.
  EXPECT_THAT(LogText(), Not(HasSubstr(kToken)));
}

TEST_F(ScanSessionTest, AFailedUploadIsLoggedAndTheScanStaysQueued) {
  // The test backend answers 401 to scan uploads; the error below is what the uploader reports for
  // that reply.
  backend_.SetReply("/api/v1/scans", {401, "bad token"});
  ScanSession s = Start(Configured());
  auto out = s.Scan("default", false);
  ASSERT_TRUE(out) << out.error().message;
  const std::string id = out->result.ScanID;
  const std::string error = "upload scan " + id + ": backend rejected upload (HTTP 401): bad token";
  // Skips the five start-up lines and the three scan lines (started, finished, saved), leaving
  // only the upload's lines.
  EXPECT_THAT(LinesFrom(8),
              ElementsAre("INFO   Uploading scan to " + backend_.URL() + " ...",
                          "ERROR  Upload FAILED: " + error, "ERROR    Scan ID  : " + id,
                          "ERROR    Backend  : " + backend_.URL(), "ERROR    Common causes:",
                          "ERROR      - Wrong backend URL (try the VPS IP/port if the domain "
                          "doesn't work)",
                          "ERROR      - DRAVIK_SCANNER_TOKEN on the server does not match the "
                          "token in this app",
                          "ERROR      - Server is not running or not reachable from this machine"));
  EXPECT_EQ(out->upload.Text(), "upload failed: " + error);
  EXPECT_TRUE(out->upload.Attempted());
  // A failed upload leaves both the returned result and the stored copy queued.
  EXPECT_EQ(out->result.UploadStatus, "queued");
  EXPECT_EQ(s.Store()->LoadScan(id)->UploadStatus, "queued");
  EXPECT_THAT(LogText(), Not(HasSubstr(kToken)));
}

TEST_F(ScanSessionTest, HalfConfiguredBackendSkipsTheUploadWithItsReason) {
  struct Case {
    config::Config cfg;
    std::vector<std::string> start;  // start-up lines 3 and on, before the store line
    std::vector<std::string> skip;
    std::string outcome;
  };
  const Case cases[] = {
      {{.Token = kToken},
       {kNoURLLines[0], kNoURLLines[1], kNoURLLines[2], kNoURLLines[3],
        "INFO   Auth token     : set"},
       {"WARN   Upload skipped — backend URL is not configured",
        "WARN     Set DRAVIK_BACKEND_URL in GitHub Actions secrets, then rebuild"},
       "upload skipped: backend URL is not configured"},
      {{.BackendURL = "http://127.0.0.1:1"},
       {"INFO   Backend URL    : http://127.0.0.1:1", kNoTokenLines[0], kNoTokenLines[1]},
       {"WARN   Upload skipped — auth token is not configured",
        "WARN     Set DRAVIK_SCANNER_TOKEN in GitHub Actions secrets, then rebuild"},
       "upload skipped: auth token is not configured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    // Every case starts a fresh session on the same directory, so the log is removed first to keep
    // earlier cases' lines out of the positions checked.
    std::filesystem::remove(dir_ / kAppLogName);
    ScanSession s = Start(c.cfg);
    auto out = s.Scan("default", false);
    ASSERT_TRUE(out);
    auto lines = LogLines();
    // At least the program and directory lines, the case's start-up lines, the store line, three
    // scan lines and the skip lines, so the slices below stay inside the log.
    ASSERT_GE(lines.size(), 2 + c.start.size() + 4 + c.skip.size());
    // Start-up lines from the third on, after the program line and the data directory line.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 2 + c.start.size()),
              c.start);
    // The skip lines end the log.
    EXPECT_EQ(std::vector<std::string>(lines.end() - c.skip.size(), lines.end()), c.skip);
    EXPECT_EQ(out->upload.Text(), c.outcome);
  }
  // Neither half configuration ever calls the uploader.
  EXPECT_EQ(uploads_, 0);
}

TEST_F(ScanSessionTest, AFailedScanIsLoggedAndReturned) {
  ScanSession s = Start(Configured());
  // The fake fails for this name; the session returns its error unchanged and logs it as the last
  // line, before anything is saved or uploaded.
  auto out = s.Scan("nope", false);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "load template \"nope\": not found");
  EXPECT_EQ(LogLines().back(), "ERROR  Scan failed: load template \"nope\": not found");
  EXPECT_TRUE(backend_.Requests().empty());
}

TEST_F(ScanSessionTest, SavingAndUploadingCanBeTurnedOff) {
  ScanSession s = Start(Configured());
  auto out = s.Scan("default", false, {.save = false, .upload = false});
  ASSERT_TRUE(out);
  // Skips the five start-up lines and the scan-started line.
  EXPECT_THAT(LinesFrom(6), ElementsAre(HasSubstr("Scan finished"),
                                        "INFO   Scan not saved — saving is turned off for this run",
                                        "INFO   Upload skipped — turned off for this run"));
  EXPECT_EQ(out->upload.Text(), "upload skipped: turned off for this run");
  // Nothing was written to the store.
  EXPECT_TRUE(s.Store()->ListStored()->empty());
  EXPECT_EQ(uploads_, 0);

  // Uploading without saving leaves the store alone.
  auto uploaded = s.Scan("default", false, {.save = false});
  ASSERT_TRUE(uploaded);
  // The upload still goes through, with a null store, and the store stays empty.
  EXPECT_EQ(uploaded->upload.Text(), "uploaded");
  EXPECT_TRUE(s.Store()->ListStored()->empty());
}

TEST_F(ScanSessionTest, AFailedSaveIsReportedAndTheScanGoesOn) {
  ScanSession s = Start(Configured());
  // Removing the scans directory after the store opened makes the save fail while the store stays
  // open.
  std::filesystem::remove_all(dir_ / "scans");
  auto out = s.Scan("default", false);
  ASSERT_TRUE(out);
  const std::string id = out->result.ScanID;
  auto lines = LogLines();
  // Only the start of the error is fixed; the rest of the message is not checked.
  const std::string prefix = "ERROR  Could not save scan to local store: write scan " + id + ": ";
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.starts_with(prefix); }));
  EXPECT_THAT(err_.str(), ::testing::StartsWith("warning: could not save scan: write scan " + id));
  // The failed save leaves nothing to mark, yet the upload still goes ahead.
  EXPECT_EQ(out->upload.Text(), "uploaded");
}

TEST_F(ScanSessionTest, AStoreThatCannotBeOpenedOnlyTurnsSavingOff) {
  // A file named scans where the store needs its directory makes the store fail to open, which
  // becomes the last start-up line.
  std::ofstream(dir_ / "scans") << "not a directory";
  ScanSession s = Start(Configured());
  EXPECT_EQ(s.Store(), nullptr);
  auto lines = LogLines();
  EXPECT_EQ(lines.back(), "ERROR  Could not open local scan store: create scans dir: mkdir " +
                              dir_ / "scans" + ": Not a directory");
  auto out = s.Scan("default", false);
  ASSERT_TRUE(out);
  // Without a store, scanning and uploading still work.
  EXPECT_EQ(out->upload.Text(), "uploaded");
  EXPECT_THAT(LogLines().back(), HasSubstr("Upload succeeded"));
}

}  // namespace
}  // namespace corvane::app
