/*
 * Tests the `scans` and `upload` commands against a store in a temporary directory and a local
 * TestBackend that records each request. The fixture saves scans built from the full fixture with
 * a chosen ID, status and start time. It also writes unparseable or special files beside them.
 * Every RunUpload call uses the same 1500 ms limits. Each test compares the exact output text, the
 * IDs the backend received and each stored scan's upload status afterwards.
 */
#include "cli/store_commands.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "model/json.h"
#include "model/scan_fixture.h"
#include "store/store.h"
#include "tests/backend/test_backend.h"
#include "tests/support/temp_dir.h"

namespace corvane::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A recognisable value, so the last failure test can assert it never appears in any output stream
// or in the diagnostic log.
constexpr char kToken[] = "tok-c0ffee0123456789";
// The ID of the file SaveCorrupt writes. The errors expected below show the store lists it and
// fails only when parsing it.
constexpr char kCorrupt[] = "crv_12345678";

class StoreCommandsTest : public ::testing::Test {
 protected:
  // Each test gets a fresh store, and cfg_ points at the test backend so uploads reach it.
  void SetUp() override {
    auto st = store::Store::New(dir_.path());
    ASSERT_TRUE(st);
    store_.emplace(*st);
    cfg_ = {.BackendURL = backend_.URL(), .Token = kToken};
  }

  // Only the ID, status and start seconds vary; everything else comes from FullScanFixture, so
  // rows differ only in those columns.
  void Save(const std::string& id, const char* status, int64_t started) {
    model::ScanResult s = model::FullScanFixture();
    s.ScanID = id;
    s.UploadStatus = status;
    s.ScanStartedAt.unix_seconds = started;
    ASSERT_TRUE(store_->SaveScan(s));
  }

  // Writes a truncated JSON object straight into the scans directory, bypassing SaveScan.
  void SaveCorrupt() { std::ofstream(store_->ScansDir() + "/" + kCorrupt + ".json") << "{\"scan"; }

  // Every call uses an uncancelled Context and the same 1500 ms UploadLimits; the case whose
  // backend never replies still has to return.
  int Upload(const std::vector<std::string>& ids, bool pending) {
    return RunUpload(net::Context(), cfg_, dir_.path(), ids, pending, out_, err_, diag_,
                     {std::chrono::milliseconds(1500)});
  }

  // The scan IDs of the scans the backend received, in arrival order.
  std::vector<std::string> PostedIDs() const {
    std::vector<std::string> ids;
    // Each POST body is parsed for its scan_id; the list accumulates across all Upload calls made
    // in one test.
    for (const auto& r : backend_.RequestsTo("/api/v1/scans")) {
      ids.push_back(nlohmann::json::parse(r.body)["scan_id"]);
    }
    return ids;
  }

  corvane::testing::TempDir dir_;
  // Held in an optional so SetUp can emplace the store returned by Store::New.
  std::optional<store::Store> store_;
  corvane::testing::TestBackend backend_;
  config::Config cfg_;
  std::ostringstream out_, err_, diag_text_;
  // diag_text_ is declared before diag_, so the stream exists when diag_ is built over it.
  log::DiagLog diag_{diag_text_};
};

TEST_F(StoreCommandsTest, ListShowsEachScanAndSkipsCorruptFilesByName) {
  // bbbb starts at 1'800'000'000 and aaaa 100 s later, so bbbb is listed first even though it
  // sorts after aaaa by ID.
  Save("crv_bbbbbbbb", "uploaded", 1'800'000'000);
  Save("crv_aaaaaaaa", "queued", 1'800'000'100);
  SaveCorrupt();
  EXPECT_EQ(RunScansList(net::Context(), cfg_, dir_.path(), out_, err_), 0);
  // The IDs are 12 characters, which widens SCAN ID from 7 to 12; TEMPLATE keeps its minimum of 8
  // because the fixture's name is shorter.
  EXPECT_EQ(out_.str(),
            "SCAN ID       STARTED                    TEMPLATE  TOTAL  PASS  FAIL  WARN  UPLOAD\n"
            "crv_bbbbbbbb  2027-01-15T09:00:00+01:00  bv            3     2     0     1  uploaded\n"
            "crv_aaaaaaaa  2027-01-15T09:01:40+01:00  bv            3     2     0     1  queued\n");
  // The corrupt file leaves the status at 0 and is named only on err.
  EXPECT_THAT(err_.str(), HasSubstr("scans: skipping crv_12345678.json: unmarshal scan "
                                    "crv_12345678: parse scan: "));
}

TEST_F(StoreCommandsTest, ListOfAnEmptyStoreSaysSo) {
  EXPECT_EQ(RunScansList(net::Context(), cfg_, dir_.path(), out_, err_), 0);
  // An empty store prints just the directory line and writes nothing on err.
  EXPECT_EQ(out_.str(), "no stored scans in " + store_->ScansDir() + "\n");
  EXPECT_THAT(err_.str(), IsEmpty());
}

TEST_F(StoreCommandsTest, PendingSendsEveryQueuedScanOnceAndLeavesNoneQueued) {
  Save("crv_aaaaaaaa", "queued", 1);
  Save("crv_bbbbbbbb", "uploaded", 2);
  Save("crv_cccccccc", "queued", 3);
  Save("crv_dddddddd", "failed", 4);
  // cccc is both named and queued, yet it is sent once and first. bbbb (uploaded) and dddd
  // (failed) are not queued, so they are never sent.
  EXPECT_EQ(Upload({"crv_cccccccc"}, true), 0) << err_.str();
  EXPECT_EQ(PostedIDs(), (std::vector<std::string>{"crv_cccccccc", "crv_aaaaaaaa"}));
  // One log batch request for each of the two scans uploaded in this run.
  EXPECT_EQ(backend_.RequestsTo("/api/v1/logs/batch").size(), 2u);
  // Each sent scan is marked uploaded in the store, so nothing is left pending.
  EXPECT_THAT(*store_->ListPending(), IsEmpty());
  EXPECT_EQ(store_->LoadScan("crv_aaaaaaaa")->UploadStatus, "uploaded");
  EXPECT_EQ(store_->LoadScan("crv_dddddddd")->UploadStatus, "failed");
  EXPECT_EQ(out_.str(), "crv_cccccccc: uploaded\ncrv_aaaaaaaa: uploaded\nuploaded 2 of 2 scans\n");

  // Nothing left to send.
  out_.str("");
  // The second pending run finds nothing and adds no request to the backend.
  EXPECT_EQ(Upload({}, true), 0);
  EXPECT_EQ(out_.str(), "no queued scans to upload\n");
  EXPECT_EQ(PostedIDs().size(), 2u);
}

TEST_F(StoreCommandsTest, PendingNamesEveryFileItSkipsAndFails) {
  SaveCorrupt();
  // A skipped file makes the status 1 even though nothing needed sending.
  EXPECT_EQ(Upload({}, true), 1);
  EXPECT_EQ(out_.str(), "no queued scans to upload\n");
  EXPECT_THAT(err_.str(), HasSubstr("upload: skipping crv_12345678.json: unmarshal scan "
                                    "crv_12345678: parse scan: "));

  // A file holding another scan, or a scan ID that is a path: neither is sent or marked, and
  // the real scan B is sent once, as itself.
  Save("crv_bbbbbbbb", "queued", 2);
  model::ScanResult impostor = model::FullScanFixture();
  impostor.UploadStatus = "queued";
  // Both inner IDs disagree with the file name crv_aaaaaaaa, so the file is skipped with the ID it
  // holds quoted, and it is neither sent nor marked.
  for (const char* inner : {"crv_bbbbbbbb", "../../../tmp/evil"}) {
    impostor.ScanID = inner;
    // The same file is overwritten on each pass, so each pass checks one mismatched ID.
    std::ofstream(store_->ScansDir() + "/crv_aaaaaaaa.json") << model::WriteScanResult(impostor);
    err_.str("");
    EXPECT_EQ(Upload({}, true), 1);
    EXPECT_THAT(err_.str(), HasSubstr(std::string("upload: skipping crv_aaaaaaaa.json: scan "
                                                  "crv_aaaaaaaa: the file holds scan ID \"") +
                                      inner + "\"\n"));
  }
  // bbbb was sent in the first pass and marked uploaded, so the second pass had only the skipped
  // file.
  EXPECT_EQ(PostedIDs(), std::vector<std::string>{"crv_bbbbbbbb"});
  EXPECT_EQ(store_->LoadScan("crv_bbbbbbbb")->UploadStatus, "uploaded");
}

TEST_F(StoreCommandsTest, FilesThatAreNoScansNeverBlockAndAreNamed) {
  // A FIFO would block a plain read until a writer comes; /dev/zero would never end.
  Save("crv_aaaaaaaa", "queued", 1);
  const std::string fifo = store_->ScansDir() + "/crv_ffffffff.json";
  // A FIFO with a scan-like name: both commands must refuse it rather than wait for a writer.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A symlink to an endless device: reading it as a file would never finish.
  std::filesystem::create_symlink("/dev/zero", store_->ScansDir() + "/crv_eeeeeeee.json");
  for (const char* id : {"crv_eeeeeeee", "crv_ffffffff"}) {
    SCOPED_TRACE(id);
    const std::string file = store_->ScansDir() + "/" + id + ".json";
    // Both kinds fail with the same "not a regular file" reason; only the command prefix differs.
    const std::string reason =
        fmt::format("skipping {}.json: read scan {}: read {}: not a regular file\n", id, id, file);
    err_.str("");
    out_.str("");
    // Listing still returns 0 because a skipped file only warns, while the pending upload returns
    // 1 for the same skip.
    EXPECT_EQ(RunScansList(net::Context(), cfg_, dir_.path(), out_, err_), 0);
    EXPECT_THAT(out_.str(), HasSubstr("crv_aaaaaaaa"));
    EXPECT_THAT(err_.str(), HasSubstr("scans: " + reason));
    err_.str("");
    EXPECT_EQ(Upload({}, true), 1);
    EXPECT_THAT(err_.str(), HasSubstr("upload: " + reason));
  }
  // Only the real queued scan was posted, in the first iteration; by the second it was already
  // uploaded.
  EXPECT_EQ(PostedIDs(), std::vector<std::string>{"crv_aaaaaaaa"});
}

TEST_F(StoreCommandsTest, ACancelledCommandReadsAndSendsNothingMore) {
  Save("crv_aaaaaaaa", "queued", 1);
  net::Canceller cancel;
  // Cancelled before any call, so every command meets a done context at its first check.
  cancel.Cancel();
  // The listing stops before reading its one file and prints nothing on out.
  EXPECT_EQ(RunScansList(cancel.context(), cfg_, dir_.path(), out_, err_), 1);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "scans: cancelled\n");
  for (bool pending : {true, false}) {
    err_.str("");
    // Both modes print "upload: cancelled", whether it comes from ListPending or from the loop's
    // check before loading the named ID.
    EXPECT_EQ(RunUpload(cancel.context(), cfg_, dir_.path(), {"crv_aaaaaaaa"}, pending, out_, err_,
                        diag_),
              1);
    EXPECT_THAT(err_.str(), HasSubstr("upload: cancelled\n")) << pending;
  }
  EXPECT_THAT(PostedIDs(), IsEmpty());
  // The stored copy stays queued, so a later run can still send it.
  EXPECT_EQ(store_->LoadScan("crv_aaaaaaaa")->UploadStatus, "queued");
}

TEST_F(StoreCommandsTest, FailuresAreReportedPerScanAndLoseNothing) {
  Save("crv_aaaaaaaa", "queued", 1);
  Save("crv_bbbbbbbb", "queued", 2);
  SaveCorrupt();
  // The backend's answer is shown, but cannot drive the terminal.
  backend_.SetReply("/api/v1/scans", {401, "bad token\x1b]0;owned\x07"});
  // Four IDs: a queued scan the backend rejects, the corrupt file, an ID with no file, and a path.
  // Each fails on its own line without stopping the others.
  EXPECT_EQ(Upload({"crv_aaaaaaaa", kCorrupt, "crv_ffffffff", "../x"}, false), 1);
  const std::string err = err_.str();
  EXPECT_THAT(err, HasSubstr("crv_aaaaaaaa: upload failed: upload scan crv_aaaaaaaa: backend "
                             "rejected upload (HTTP 401): bad token\\x1b]0;owned\\x07\n"));
  EXPECT_THAT(err, HasSubstr("crv_12345678: upload failed: unmarshal scan crv_12345678: "));
  EXPECT_THAT(err, HasSubstr("crv_ffffffff: upload failed: read scan crv_ffffffff: "));
  // A path-like ID is refused as an invalid scan ID.
  EXPECT_THAT(err, HasSubstr("../x: upload failed: invalid scan ID \"../x\"\n"));
  EXPECT_EQ(PostedIDs(), std::vector<std::string>{"crv_aaaaaaaa"});
  // Failures go only to err; out holds just the summary, counting all four IDs.
  EXPECT_EQ(out_.str(), "uploaded 0 of 4 scans\n");

  // An unreachable backend and one that never answers: both scans stay stored and queued.
  for (const std::string& url : {std::string("http://127.0.0.1:1"), backend_.URL()}) {
    // Nothing is expected to listen on port 1, so the first pass fails to connect. The second
    // reaches the backend, which never answers.
    backend_.SetReply("/api/v1/scans", {200, "{}", corvane::testing::Reply::kNever});
    cfg_.BackendURL = url;
    EXPECT_EQ(Upload({}, true), 1);
    // Neither failure marks a scan, so both stay pending.
    EXPECT_EQ(*store_->ListPending(), (std::vector<std::string>{"crv_aaaaaaaa", "crv_bbbbbbbb"}));
  }
  EXPECT_THAT(err_.str(), HasSubstr("crv_bbbbbbbb: upload failed: upload scan crv_bbbbbbbb: post "
                                    "scan: POST http://127.0.0.1:1/api/v1/scans: "));
  // The token must not appear on either stream or in the diagnostic log in any run above.
  EXPECT_THAT(err_.str() + out_.str() + diag_text_.str(), Not(HasSubstr(kToken)));
}

TEST_F(StoreCommandsTest, NothingIsSentWithoutBackendSettings) {
  Save("crv_aaaaaaaa", "queued", 1);
  cfg_.Token.clear();
  // With the token cleared, the command fails before the store is read, and the backend gets no
  // request at all.
  EXPECT_EQ(Upload({}, true), 1);
  EXPECT_EQ(err_.str(), "upload: backend_url and token must be configured\n");
  EXPECT_TRUE(backend_.Requests().empty());
}

}  // namespace
}  // namespace corvane::cli
