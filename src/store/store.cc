/*
 * Keeps scans as JSON files named "<ID>.json" in one directory, with every file operation going
 * through the shared Disk so tests can swap it. Each public method that takes an ID runs
 * ValidScanID before PathOf builds a path. LoadScan also requires the ID inside the file to equal
 * the file's name. ListPending builds on ListStored and LoadScan, and MarkUploaded and MarkFailed
 * edit the stored JSON text through SetStatus instead of serialising the record again.
 */
#include "store/store.h"

#include "base/quote.h"
#include "model/enums.h"
#include "model/json.h"
#include "store/scan_id.h"

namespace corvane::store {
namespace {

constexpr net::FileMode kDirMode = 0700;
constexpr net::FileMode kFileMode = 0600;
constexpr std::string_view kSuffix = ".json";

// Gives every refused ID the same message, with the ID quoted, whichever method refused it.
std::unexpected<Error> InvalidID(const std::string& id) {
  return Fail("invalid scan ID {}", Quote(id));
}

}  // namespace

Expected<Store> Store::New(const std::string& data_dir, std::shared_ptr<const Disk> disk) {
  // A null disk selects the base Disk, which works on the real file system.
  if (!disk) disk = std::make_shared<const Disk>();
  std::string scans_dir = net::PathJoin(data_dir, "scans");
  // MakeDirs also creates missing parents of data_dir; on failure no Store is returned.
  if (auto made = disk->MakeDirs(scans_dir, kDirMode); !made) {
    return Wrap("create scans dir", made.error());
  }
  return Store(std::move(scans_dir), std::move(disk));
}

std::string Store::PathOf(const std::string& id) const {
  // Joins without checking the ID, so callers run ValidScanID first; "crv_1234abcd" gives
  // scans_dir_ joined with "crv_1234abcd.json".
  return net::PathJoin(scans_dir_, id + std::string(kSuffix));
}

Expected<void> Store::Write(const model::ScanResult& scan) const {
  std::string text = model::WriteScanResult(scan, 2);
  if (auto w = disk_->WriteFileAtomic(PathOf(scan.ScanID), text, kFileMode); !w) {
    return Wrap("write scan " + scan.ScanID, w.error());
  }
  return {};
}

Expected<void> Store::SaveScan(const model::ScanResult& scan) const {
  if (!ValidScanID(scan.ScanID)) return InvalidID(scan.ScanID);
  return Write(scan);
}

Expected<model::ScanResult> Store::LoadScan(const std::string& id) const {
  // The file text is read into a local and dropped; only the record is returned.
  std::string text;
  return LoadScan(id, text);
}

Expected<model::ScanResult> Store::LoadScan(const std::string& id, std::string& text) const {
  if (!ValidScanID(id)) return InvalidID(id);
  Expected<std::string> read = disk_->ReadFile(PathOf(id));
  if (!read) return Wrap("read scan " + id, read.error());
  text = std::move(*read);
  Expected<model::ScanResult> scan = model::ReadScanResult(text);
  if (!scan) return Wrap("unmarshal scan " + id, scan.error());
  // The file name is what every later step (status, upload) goes by; a copy renamed by hand
  // or a hostile file must not act for another scan.
  if (scan->ScanID != id) {
    return Fail("scan {}: the file holds scan ID {}", id, Quote(scan->ScanID));
  }
  return scan;
}

Expected<std::vector<std::string>> Store::ListStored() const {
  auto entries = disk_->ListDir(scans_dir_);
  if (!entries) return Wrap("read scans dir", entries.error());
  std::vector<std::string> ids;
  for (const net::DirEntry& e : *entries) {
    // A directory named like a scan file is passed over here, as is any name without the ".json"
    // ending.
    if (e.is_dir || !e.name.ends_with(kSuffix)) continue;
    // Strips the suffix, so "crv_eeee.json" yields "crv_eeee", which ValidScanID then rejects.
    std::string id = e.name.substr(0, e.name.size() - kSuffix.size());
    if (ValidScanID(id)) ids.push_back(std::move(id));
  }
  return ids;
}

Expected<std::vector<std::string>> Store::ListPending(std::vector<SkippedScan>* skipped,
                                                      const net::Context& ctx) const {
  auto ids = ListStored();
  // A directory listing error is returned as it is, with no partial list.
  if (!ids) return ids;
  std::vector<std::string> pending;
  for (std::string& id : *ids) {
    if (auto err = ctx.Err()) return Wrap("list queued scans", *err);
    auto scan = LoadScan(id);
    // An unloadable file is passed over rather than failing the whole listing.
    if (!scan) {
      if (skipped != nullptr) skipped->push_back({id, scan.error()});
      continue;
    }
    if (scan->UploadStatus == model::upload_status::kQueued) pending.push_back(std::move(id));
  }
  return pending;
}

Expected<void> Store::SetStatus(const std::string& id, const char* status) const {
  if (!ValidScanID(id)) return InvalidID(id);
  std::string text;
  // Loading first applies the same checks as LoadScan, including the matching inner ID, and hands
  // back the exact stored text to edit.
  auto scan = LoadScan(id, text);
  if (!scan) return Wrap("load scan for status update", scan.error());
  // Only the status changes: the stored text is edited rather than rewritten from the record,
  // so keys that a newer version wrote and this one does not know survive. The text has passed
  // ReadScanResult, so it parses, and within the nesting cap.
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text);
  doc["upload_status"] = status;
  // The replace handler substitutes invalid UTF-8 in strings instead of throwing during dump.
  std::string updated = doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (auto w = disk_->WriteFileAtomic(PathOf(id), updated, kFileMode); !w) {
    return Wrap("write scan " + id, w.error());
  }
  return {};
}

Expected<void> Store::MarkUploaded(const std::string& id) const {
  return SetStatus(id, model::upload_status::kUploaded);
}

Expected<void> Store::MarkFailed(const std::string& id) const {
  return SetStatus(id, model::upload_status::kFailed);
}

}  // namespace corvane::store
