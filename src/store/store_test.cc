/*
 * Tests the scan store on real temporary directories, using two Disk subclasses: CountingDisk
 * counts every file operation and FailingDisk makes the atomic write fail part-way through. Each
 * test opens a Store on a fresh TempDir, saves scans built from the model fixtures, and checks the
 * resulting files, permissions and exact error messages. Files written by hand with std::ofstream
 * play the corrupt, foreign, renamed or newer-format files the store has to cope with.
 */
#include "store/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "base/quote.h"
#include "model/json.h"
#include "model/scan_fixture.h"
#include "tests/support/temp_dir.h"

namespace corvane::store {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Counts every file operation, to show that refused IDs never reach the disk.
class CountingDisk : public Disk {
 public:
  // Each override counts the call and then forwards to the real Disk operation, so the store still
  // behaves normally.
  Expected<void> MakeDirs(const std::string& p, net::FileMode m) const override {
    ++calls;
    return Disk::MakeDirs(p, m);
  }
  Expected<std::string> ReadFile(const std::string& p) const override {
    ++calls;
    return Disk::ReadFile(p);
  }
  Expected<std::vector<net::DirEntry>> ListDir(const std::string& d) const override {
    ++calls;
    return Disk::ListDir(d);
  }
  Expected<void> WriteFileAtomic(const std::string& p, std::string_view data,
                                 net::FileMode m) const override {
    ++calls;
    return Disk::WriteFileAtomic(p, data, m);
  }
  // Mutable because the overrides are const, and atomic so each increment is well defined
  // whichever thread calls; the test resets it before each ID.
  mutable std::atomic<int> calls{0};
};

// The real atomic write, but the disk fails once `fail_at` bytes of the new file are written.
class FailingDisk : public Disk {
 public:
  explicit FailingDisk(size_t fail_at) : fail_at_(fail_at) {}
  Expected<void> WriteFileAtomic(const std::string& p, std::string_view data,
                                 net::FileMode m) const override {
    // The callback receives the bytes written so far and returns an Error to stop the write; with
    // fail_at_ set to half the old file size, the write stops part-way through the new file.
    return net::WriteFileAtomic(p, data, m, [this](size_t written) -> std::optional<Error> {
      if (written >= fail_at_) return Error{"No space left on device"};
      return std::nullopt;
    });
  }

 private:
  size_t fail_at_;
};

std::string ReadAll(const std::string& path) {
  // Binary mode, so the bytes compare exactly with what the store wrote.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Defaults to "queued", the status that makes a scan pending.
model::ScanResult ScanWithID(const std::string& id, const char* status = "queued") {
  model::ScanResult s = model::FullScanFixture();
  s.ScanID = id;
  s.UploadStatus = status;
  return s;
}

TEST(StoreTest, InvalidIDsAreRefusedBeforeAnyFileAccess) {
  corvane::testing::TempDir dir;
  auto disk = std::make_shared<CountingDisk>();
  auto st = Store::New(dir.path(), disk);
  ASSERT_TRUE(st) << st.error().message;
  // Each entry breaks ValidScanID in one way; the empty string fails the prefix test.
  const std::vector<std::string> bad = {
      "crv_ABCDEF12",                  // upper-case digits
      "scan_1234abcd",                 // another prefix
      "crv_1234abc",                   // 7 digits
      "crv_" + std::string(51, 'a'),   // 51 digits
      "crv_1234abcd/../crv_1234abcd",  // path separator
      "crv_1234abcd\\x",               // other separator
      "crv_1234abcd.json",             // suffix
      "",
  };
  for (const std::string& id : bad) {
    SCOPED_TRACE(id);
    const std::string want = "invalid scan ID " + Quote(id);
    // Reset before each ID, so the final check covers only the four calls made for that ID.
    disk->calls = 0;
    auto saved = st->SaveScan(ScanWithID(id));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, want);
    auto loaded = st->LoadScan(id);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, want);
    auto marked = st->MarkUploaded(id);
    ASSERT_FALSE(marked);
    EXPECT_EQ(marked.error().message, want);
    auto failed = st->MarkFailed(id);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, want);
    // Zero calls shows that validation happens before any path is built or any file is touched.
    EXPECT_EQ(disk->calls, 0);
  }
  // No refused ID produced a file.
  EXPECT_TRUE(fs::is_empty(st->ScansDir()));

  // The boundaries of the rule, 8 and 50 digits, are accepted.
  for (const std::string& id : {"crv_" + std::string(8, '0'), "crv_" + std::string(50, 'f')}) {
    EXPECT_TRUE(st->SaveScan(ScanWithID(id))) << id;
  }
}

TEST(StoreTest, SavedMarkedAndLoadedIsUnchangedButForItsStatus) {
  corvane::testing::TempDir dir;
  // A nested data directory shows that New creates missing parents.
  auto st = Store::New(dir / "data/nested");
  ASSERT_TRUE(st) << st.error().message;
  EXPECT_EQ(st->ScansDir(), dir / "data/nested/scans");
  const model::ScanResult scan = model::FullScanFixture();
  ASSERT_TRUE(st->SaveScan(scan));

  const std::string file = st->ScansDir() + "/" + scan.ScanID + ".json";
  // The saved file is byte-equal to WriteScanResult with indentation 2.
  EXPECT_EQ(ReadAll(file), model::WriteScanResult(scan, 2));  // no trailing newline

  ASSERT_TRUE(st->MarkUploaded(scan.ScanID));
  auto loaded = st->LoadScan(scan.ScanID);
  ASSERT_TRUE(loaded) << loaded.error().message;
  // After MarkUploaded, the loaded record differs from the saved one only in its status and the
  // dropped token.
  EXPECT_EQ(loaded->UploadStatus, "uploaded");
  model::ScanResult want = scan;
  want.UploadStatus = "uploaded";
  want.ScanContext.ProbeToken.clear();  // a secret that no stored form keeps
  EXPECT_EQ(*loaded, want);

  // Marking again overwrites the previous status.
  ASSERT_TRUE(st->MarkFailed(scan.ScanID));
  EXPECT_EQ(st->LoadScan(scan.ScanID)->UploadStatus, "failed");
}

TEST(StoreTest, MarkingKeepsKeysThisVersionDoesNotKnow) {
  corvane::testing::TempDir dir;
  auto st = Store::New(dir.path());
  ASSERT_TRUE(st);
  const model::ScanResult scan = model::FullScanFixture();
  const std::string file = st->ScansDir() + "/" + scan.ScanID + ".json";
  // A scan as a newer version would store it: keys unknown here, at the top and inside.
  auto doc = nlohmann::ordered_json::parse(model::WriteScanResult(scan, 2));
  doc["future_section"] = {{"a", 1}, {"b", {1.5, "x"}}};
  doc["summary"]["future_count"] = 7;
  // dump(2) matches the store's own two-space layout, so the whole file can be compared as text
  // below.
  std::ofstream(file) << doc.dump(2);

  ASSERT_TRUE(st->MarkUploaded(scan.ScanID));
  doc["upload_status"] = "uploaded";
  // Byte equality shows that unknown keys, their values and the key order all survive, and that
  // only upload_status changed.
  EXPECT_EQ(ReadAll(file), doc.dump(2));
  EXPECT_EQ(st->LoadScan(scan.ScanID)->UploadStatus, "uploaded");
}

TEST(StoreTest, AFileWhoseScanIsAnotherIsNotLoaded) {
  corvane::testing::TempDir dir;
  auto st = Store::New(dir.path());
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->SaveScan(ScanWithID("crv_bbbbbbbb")));
  // The inner ID is first another stored scan, then a path, then empty; each is refused by the
  // comparison with the file name.
  for (std::string inner : {"crv_bbbbbbbb", "../../../tmp/evil", ""}) {
    SCOPED_TRACE(inner);
    // Overwrites crv_aaaaaaaa.json on each pass, so only one mismatched file is present at a time.
    std::ofstream(st->ScansDir() + "/crv_aaaaaaaa.json")
        << model::WriteScanResult(ScanWithID(inner), 2);
    auto loaded = st->LoadScan("crv_aaaaaaaa");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "scan crv_aaaaaaaa: the file holds scan ID " + Quote(inner));
    // MarkUploaded goes through LoadScan, so the mismatch also blocks a status change.
    EXPECT_FALSE(st->MarkUploaded("crv_aaaaaaaa"));
    std::vector<SkippedScan> skipped;
    // The listing still succeeds: the mismatched file is skipped and reported with the same error
    // LoadScan gave.
    EXPECT_THAT(*st->ListPending(&skipped), ElementsAre("crv_bbbbbbbb"));
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].id, "crv_aaaaaaaa");
    EXPECT_EQ(skipped[0].error.message, loaded.error().message);
  }
  // None of the attempts touched the real crv_bbbbbbbb file.
  EXPECT_EQ(st->LoadScan("crv_bbbbbbbb")->UploadStatus, "queued");
}

TEST(StoreTest, FilesAreOwnerOnlyInAnOwnerOnlyDirectory) {
  corvane::testing::TempDir dir;
  auto st = Store::New(dir.path());
  ASSERT_TRUE(st);
  const model::ScanResult scan = model::FullScanFixture();
  ASSERT_TRUE(st->SaveScan(scan));
  const std::string file = st->ScansDir() + "/" + scan.ScanID + ".json";
  // Checked after the first save and again after MarkUploaded rewrites the file.
  EXPECT_EQ(net::FilePermissions(st->ScansDir()).value(), 0700u);
  EXPECT_EQ(net::FilePermissions(file).value(), 0600u);
  ASSERT_TRUE(st->MarkUploaded(scan.ScanID));
  EXPECT_EQ(net::FilePermissions(file).value(), 0600u);
  // Saving again replaces the file and leaves nothing else behind.
  ASSERT_TRUE(st->SaveScan(scan));
  // A single entry shows that the atomic replace leaves no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(st->ScansDir()), fs::directory_iterator()), 1);
}

TEST(StoreTest, ListPendingKeepsOnlyQueuedScansAndSkipsEverythingElse) {
  corvane::testing::TempDir dir;
  auto st = Store::New(dir.path());
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->SaveScan(ScanWithID("crv_bbbbbbbb", "queued")));
  ASSERT_TRUE(st->SaveScan(ScanWithID("crv_aaaaaaaa", "queued")));
  ASSERT_TRUE(st->SaveScan(ScanWithID("crv_cccccccc", "uploaded")));
  ASSERT_TRUE(st->SaveScan(ScanWithID("crv_dddddddd", "failed")));
  const std::string sd = st->ScansDir();
  // Foreign names holding a queued scan, a directory named like a scan, a corrupt file, a
  // file that cannot be read (a dangling link), and a directory.
  const std::string queued = model::WriteScanResult(ScanWithID("crv_eeeeeeee"), 2);
  // Each name fails the listing rules: upper case, an extra suffix, no .json ending, 4 digits, and
  // a leading dot.
  for (const char* name : {"CRV_EEEEEEEE.json", "crv_eeeeeeee.json.bak", "notes.txt",
                           "crv_eeee.json", ".crv_eeeeeeee.json"}) {
    std::ofstream(sd + "/" + name) << queued;
  }
  // A directory with a valid scan name, skipped because it is a directory.
  fs::create_directory(sd + "/crv_ffffffff.json");
  // Truncated JSON: listed by ListStored, skipped by ListPending.
  std::ofstream(sd + "/crv_12345678.json") << "{\"scan_id\": \"crv_12345678\", \"upload_st";
  // A dangling link: the name is listed, but the read fails.
  fs::create_symlink(sd + "/missing", sd + "/crv_23456789.json");
  if (::geteuid() != 0) {  // root reads files whatever their mode
    std::ofstream(sd + "/crv_34567890.json") << queued;
    // With no permissions, reading fails unless the test runs as root.
    fs::permissions(sd + "/crv_34567890.json", fs::perms::none);
  }

  auto pending = st->ListPending();
  ASSERT_TRUE(pending) << pending.error().message;
  // Only the two queued scans appear, in ascending order, although crv_bbbbbbbb was saved first.
  EXPECT_THAT(*pending, ElementsAre("crv_aaaaaaaa", "crv_bbbbbbbb"));

  auto stored = st->ListStored();
  ASSERT_TRUE(stored);
  // Files that fail to load still appear, since ListStored does not read them.
  EXPECT_THAT(*stored, ::testing::IsSupersetOf({"crv_12345678", "crv_23456789", "crv_aaaaaaaa",
                                                "crv_bbbbbbbb", "crv_cccccccc", "crv_dddddddd"}));
  EXPECT_THAT(*stored, ::testing::Not(::testing::Contains("crv_ffffffff")));
  EXPECT_TRUE(std::is_sorted(stored->begin(), stored->end()));
}

TEST(StoreTest, ListPendingOfAMissingDirectoryFails) {
  corvane::testing::TempDir dir;
  auto st = Store::New(dir.path());
  ASSERT_TRUE(st);
  // The scans directory is empty here, so fs::remove deletes it.
  fs::remove(st->ScansDir());
  auto pending = st->ListPending();
  ASSERT_FALSE(pending);
  // The underlying open error follows the store's prefix.
  EXPECT_THAT(pending.error().message, StartsWith("read scans dir: open " + st->ScansDir()));
}

TEST(StoreTest, LoadErrorsNameTheScan) {
  corvane::testing::TempDir dir;
  auto st = Store::New(dir.path());
  ASSERT_TRUE(st);
  std::ofstream(st->ScansDir() + "/crv_12345678.json") << "not json";
  auto corrupt = st->LoadScan("crv_12345678");
  ASSERT_FALSE(corrupt);
  // The message carries the store's prefix with the ID and then "parse scan: ".
  EXPECT_THAT(corrupt.error().message, StartsWith("unmarshal scan crv_12345678: parse scan: "));

  auto missing = st->LoadScan("crv_87654321");
  ASSERT_FALSE(missing);
  // A missing file shows as an open error with the system's message.
  EXPECT_THAT(missing.error().message, StartsWith("read scan crv_87654321: open "));
  EXPECT_THAT(missing.error().message, HasSubstr("No such file or directory"));

  auto mark = st->MarkUploaded("crv_87654321");
  ASSERT_FALSE(mark);
  // MarkUploaded wraps the LoadScan error once more.
  EXPECT_THAT(mark.error().message,
              StartsWith("load scan for status update: read scan crv_87654321: open "));
  // A failed status update creates no file.
  EXPECT_FALSE(fs::exists(st->ScansDir() + "/crv_87654321.json"));
}

TEST(StoreTest, AnInterruptedSaveLeavesThePreviousFileIntact) {
  corvane::testing::TempDir dir;
  const model::ScanResult before = model::LargeScanFixture(400);  // several 64 KiB pieces
  auto real = Store::New(dir.path());
  ASSERT_TRUE(real);
  ASSERT_TRUE(real->SaveScan(before));
  const std::string file = real->ScansDir() + "/" + before.ScanID + ".json";
  const std::string old_text = ReadAll(file);
  // More than three 64 KiB pieces, so the halfway point falls after at least one full piece has
  // been written.
  ASSERT_GT(old_text.size(), 3u * 64 * 1024);

  // The disk gives out half-way through the new file.
  auto failing = Store::New(dir.path(), std::make_shared<FailingDisk>(old_text.size() / 2));
  ASSERT_TRUE(failing);
  // The changed field makes the new text differ from the old, so an unchanged file shows that the
  // old content survived.
  model::ScanResult after = before;
  after.TemplateName = "changed";
  auto saved = failing->SaveScan(after);
  ASSERT_FALSE(saved);
  // The store prefix is followed by the write error, which carries the disk's message.
  EXPECT_THAT(saved.error().message, StartsWith("write scan " + before.ScanID + ": write "));
  EXPECT_THAT(saved.error().message, HasSubstr("No space left on device"));
  // Reading succeeds, but the status rewrite uses the same failing write.
  auto marked = failing->MarkUploaded(before.ScanID);
  ASSERT_FALSE(marked);

  // The failed writes left the old bytes exactly as they were.
  EXPECT_EQ(ReadAll(file), old_text);
  auto loaded = real->LoadScan(before.ScanID);
  ASSERT_TRUE(loaded) << loaded.error().message;
  model::ScanResult want = before;
  want.ScanContext.ProbeToken.clear();
  EXPECT_EQ(*loaded, want);
  // The old scan is still listed as pending.
  EXPECT_THAT(*real->ListPending(), ElementsAre(before.ScanID));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(real->ScansDir()), fs::directory_iterator()), 1);
}

TEST(StoreTest, NewFailsWhenTheDirectoryCannotBeCreated) {
  corvane::testing::TempDir dir;
  // A regular file where the data directory should be makes directory creation fail.
  std::ofstream(dir / "file") << "x";
  auto st = Store::New(dir / "file");
  ASSERT_FALSE(st);
  // The mkdir error names the path it tried.
  EXPECT_THAT(st.error().message, StartsWith("create scans dir: mkdir " + dir / "file"));
}

}  // namespace
}  // namespace corvane::store
