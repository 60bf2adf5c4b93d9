/*
 * Tests Upload against an in-process test backend and a real store in a temporary directory. Each
 * test checks the requests sent, the stored upload status, the diagnostic log and the returned
 * error. The fixture saves each scan before uploading it, so the move from queued to uploaded can
 * be read back afterwards. A disk stub whose writes always fail makes the marking step fail after
 * a successful post.
 */
#include "scanner/upload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "model/json.h"
#include "model/scan_fixture.h"
#include "tests/backend/test_backend.h"
#include "tests/support/temp_dir.h"

namespace corvane::scanner {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::Reply;
using ::testing::StartsWith;
using testing::TestBackend;

// A distinctive value, so the substring checks for leaks cannot match by chance.
constexpr char kToken[] = "tok-9d2e61f0c4a8b357";
constexpr char kScans[] = "/api/v1/scans";
constexpr char kLogs[] = "/api/v1/logs/batch";

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Store::New can fail, so the store is created here where the failure can be asserted, then
    // placed into the optional.
    auto st = store::Store::New(dir_.path());
    ASSERT_TRUE(st) << st.error().message;
    store_.emplace(std::move(*st));
    cfg_.BackendURL = backend_.URL();
    cfg_.Token = kToken;
  }

  // Saves `scan` and uploads it; the stored status afterwards goes to *status.
  Expected<void> SaveAndUpload(const model::ScanResult& scan, std::string* status,
                               const UploadLimits& limits = {}) {
    // Saving first is what lets LoadScan afterwards report the status Upload left behind.
    EXPECT_TRUE(store_->SaveScan(scan));
    auto result = Upload(net::Context(), cfg_, &*store_, scan, diag_, limits);
    auto stored = store_->LoadScan(scan.ScanID);
    EXPECT_TRUE(stored) << "the scan must stay stored";
    *status = stored ? stored->UploadStatus : "";
    return result;
  }

  std::string StoredText(const std::string& id) {
    // Reads the raw stored JSON, named after the scan ID inside ScansDir, so tests can search the
    // exact bytes on disk.
    std::ifstream in(store_->ScansDir() + "/" + id + ".json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  corvane::testing::TempDir dir_;
  std::optional<store::Store> store_;
  TestBackend backend_;
  config::Config cfg_;
  std::ostringstream diag_text_;
  // Members are initialised in declaration order, so diag_text_ already exists when diag_ is bound
  // to it.
  log::DiagLog diag_{diag_text_};
};

TEST_F(UploadTest, PostsTheScanThenItsLogsAndMarksTheStoredCopy) {
  const model::ScanResult scan = model::FullScanFixture();
  std::string status;
  auto up = SaveAndUpload(scan, &status);
  ASSERT_TRUE(up) << up.error().message;

  auto reqs = backend_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("Authorization"), std::string("Bearer ") + kToken);
  }
  EXPECT_EQ(reqs[0].path, kScans);
  EXPECT_EQ(reqs[0].body, model::WriteScanResult(scan));
  EXPECT_EQ(reqs[1].path, kLogs);
  auto batch = nlohmann::json::parse(reqs[1].body);
  // The batch holds one log entry per result of the scan.
  ASSERT_EQ(batch["entries"].size(), scan.Results->size());
  EXPECT_EQ(batch["entries"][0]["scan_id"], scan.ScanID);

  EXPECT_EQ(status, "uploaded");
  // Upload leaves the caller's scan untouched and only the stored copy changes; the posted body
  // therefore still says queued.
  EXPECT_EQ(scan.UploadStatus, "queued");
  EXPECT_THAT(reqs[0].body, HasSubstr("\"upload_status\":\"queued\""));
  EXPECT_THAT(diag_text_.str(), HasSubstr("msg=\"scan uploaded\" scan_id=" + scan.ScanID));
}

TEST_F(UploadTest, SendsAtMost500LogEntriesAndNoneForNoResults) {
  // 600 results against a cap of 500 log entries; the sampled indices 0, 250 and 499 show the
  // first 500 are sent in order.
  const model::ScanResult big = model::LargeScanFixture(600);
  std::string status;
  ASSERT_TRUE(SaveAndUpload(big, &status));
  auto logs = backend_.RequestsTo(kLogs);
  ASSERT_EQ(logs.size(), 1u);
  auto entries = nlohmann::json::parse(logs[0].body)["entries"];
  ASSERT_EQ(entries.size(), 500u);
  for (size_t i : {size_t{0}, size_t{250}, size_t{499}}) {
    EXPECT_EQ(entries[i]["extra"]["target"], big.Results->at(i).Target);
  }

  model::ScanResult none = model::FullScanFixture();
  none.ScanID = "crv_00000000aa";
  // With no results no log batch is sent: the log request count stays at 1 while the scan posts
  // reach 2.
  none.Results = std::nullopt;
  ASSERT_TRUE(SaveAndUpload(none, &status));
  EXPECT_EQ(status, "uploaded");
  EXPECT_EQ(backend_.RequestsTo(kLogs).size(), 1u);
  EXPECT_EQ(backend_.RequestsTo(kScans).size(), 2u);
}

TEST_F(UploadTest, RejectedOrFailedScanPostLeavesTheScanQueued) {
  const model::ScanResult scan = model::FullScanFixture();
  struct Case {
    Reply reply;
    std::string want;
  };
  // A 401 carries the backend's body text into the error, while a 503 with an empty body gives
  // only the status.
  const Case cases[] = {
      {{401, "bad token"},
       "upload scan " + scan.ScanID + ": backend rejected upload (HTTP 401): bad token"},
      {{503, ""}, "upload scan " + scan.ScanID + ": backend returned 503"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    backend_.SetReply(kScans, c.reply);
    std::string status;
    auto up = SaveAndUpload(scan, &status);
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().message, c.want);
    EXPECT_EQ(status, "queued");
    // A failed post leaves the scan listed as pending, ready for a later retry.
    EXPECT_EQ(*store_->ListPending(), std::vector<std::string>{scan.ScanID});
  }
  // The log batch is never sent when the scan post fails.
  EXPECT_TRUE(backend_.RequestsTo(kLogs).empty());
}

TEST_F(UploadTest, AFailedLogBatchOnlyWarns) {
  // Only the log batch endpoint fails; the scan post still succeeds.
  backend_.SetReply(kLogs, Reply{500, "down"});
  const model::ScanResult scan = model::FullScanFixture();
  std::string status;
  ASSERT_TRUE(SaveAndUpload(scan, &status));
  EXPECT_EQ(status, "uploaded");
  EXPECT_THAT(diag_text_.str(),
              HasSubstr("level=WARN msg=\"error report log upload failed\" scan_id=" + scan.ScanID +
                        " error=\"backend returned 500\""));
}

// The real disk, but every replacement of a file fails.
class ReadOnlyDisk : public store::Disk {
 public:
  // Every atomic write fails, so any attempt to rewrite a stored scan fails with this message.
  Expected<void> WriteFileAtomic(const std::string& path, std::string_view,
                                 net::FileMode) const override {
    return Fail("rename {}: Read-only file system", path);
  }
};

TEST_F(UploadTest, AStatusThatCannotBeStoredIsAnError) {
  const model::ScanResult scan = model::FullScanFixture();
  ASSERT_TRUE(store_->SaveScan(scan));
  // A second Store over the same directory: it can read the saved scan but cannot rewrite it.
  auto read_only = store::Store::New(dir_.path(), std::make_shared<ReadOnlyDisk>());
  ASSERT_TRUE(read_only);
  auto up = Upload(net::Context(), cfg_, &*read_only, scan, diag_);
  ASSERT_FALSE(up);
  EXPECT_THAT(up.error().message, StartsWith("mark scan " + scan.ScanID + " uploaded: write scan " +
                                             scan.ScanID + ": rename "));
  // The scan was still posted exactly once before the marking failed.
  EXPECT_EQ(backend_.RequestsTo(kScans).size(), 1u);
  // Read back through the normal store, the file on disk is unchanged and still queued.
  EXPECT_EQ(store_->LoadScan(scan.ScanID)->UploadStatus, "queued");
}

TEST_F(UploadTest, TrailingSlashGivesDoubleSlashPaths) {
  // The trailing slash is kept, and the request paths start with a double slash.
  cfg_.BackendURL = backend_.URL() + "/";
  std::string status;
  ASSERT_TRUE(SaveAndUpload(model::FullScanFixture(), &status));
  auto reqs = backend_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "//api/v1/scans");
  EXPECT_EQ(reqs[1].path, "//api/v1/logs/batch");
}

TEST_F(UploadTest, NothingIsSentWithoutURLAndToken) {
  for (bool drop_url : {true, false}) {
    config::Config cfg = cfg_;
    (drop_url ? cfg.BackendURL : cfg.Token).clear();
    auto up = Upload(net::Context(), cfg, &*store_, model::FullScanFixture(), diag_);
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().message, "backend_url and token must be configured");
  }
  // Neither attempt sends any request.
  EXPECT_TRUE(backend_.Requests().empty());
}

TEST_F(UploadTest, ABackendThatNeverAnswersEndsAtTheLimit) {
  backend_.SetReply(kScans, Reply{200, "{}", Reply::kNever});
  const model::ScanResult scan = model::FullScanFixture();
  const auto start = std::chrono::steady_clock::now();
  std::string status;
  // Only the whole limit is given (400 ms); per_request stays at 30 s, so the whole limit is what
  // ends the hang.
  auto up = SaveAndUpload(scan, &status, UploadLimits{std::chrono::milliseconds(400)});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(up);
  EXPECT_THAT(up.error().message, StartsWith("upload scan " + scan.ScanID + ": post scan: POST "));
  // 350 ms rather than 400 allows for timer imprecision; the upper bound shows the 30 s
  // per-request limit never came into play.
  EXPECT_GE(elapsed, std::chrono::milliseconds(350));
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  EXPECT_EQ(status, "queued");
}

TEST_F(UploadTest, TheTokenAppearsInNoOutputWhateverFails) {
  const model::ScanResult scan = model::FullScanFixture();
  const std::string echo = std::string("Authorization: Bearer ") + kToken;
  std::vector<std::string> errors;
  auto attempt = [&](const config::Config& cfg) {
    // Each attempt is capped at 400 ms so the hanging reply cannot stall the test.
    auto up = Upload(net::Context(), cfg, &*store_, scan, diag_, {std::chrono::milliseconds(400)});
    if (!up) errors.push_back(up.error().message);
  };
  ASSERT_TRUE(store_->SaveScan(scan));

  // The reply bodies echo the Authorization header, so any error or log line that quotes a body
  // must hide the token.
  backend_.SetReply(kScans, Reply{401, echo});  // a rejection that echoes the header
  attempt(cfg_);
  backend_.SetReply(kScans, Reply{200, echo});
  backend_.SetReply(kLogs, Reply{422, echo});  // the same for the log batch
  // Here the scan post succeeds and only the log batch fails, so this attempt adds a warning but
  // no error.
  attempt(cfg_);
  backend_.SetReply(kScans, Reply{200, "{}", Reply::kNever});
  attempt(cfg_);
  config::Config unreachable = cfg_;
  // A backend that cannot be reached, giving a connection error.
  unreachable.BackendURL = "http://127.0.0.1:1";
  attempt(unreachable);
  config::Config bad_url = cfg_;
  bad_url.BackendURL = "not a url";
  attempt(bad_url);

  // Four errors: the 401, the reply that never comes, the unreachable backend and the bad URL; the
  // second attempt returned success.
  ASSERT_EQ(errors.size(), 4u);
  for (const std::string& e : errors) EXPECT_THAT(e, Not(HasSubstr(kToken))) << e;
  // The 401 body is kept in the error text but with the token replaced by this marker.
  EXPECT_THAT(errors[0], HasSubstr("[redacted]"));
  EXPECT_THAT(diag_text_.str(), HasSubstr("error report log upload failed"));
  EXPECT_THAT(diag_text_.str(), Not(HasSubstr(kToken)));
  // The stored scan file on disk must not contain the token either.
  EXPECT_THAT(StoredText(scan.ScanID), Not(HasSubstr(kToken)));
}

}  // namespace
}  // namespace corvane::scanner
