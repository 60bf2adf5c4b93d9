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

std::unexpected<Error> InvalidID(const std::string& id) {
  return Fail("invalid scan ID {}", Quote(id));
}

}  // namespace

Expected<Store> Store::New(const std::string& data_dir, std::shared_ptr<const Disk> disk) {
  if (!disk) disk = std::make_shared<const Disk>();
  std::string scans_dir = net::PathJoin(data_dir, "scans");
  if (auto made = disk->MakeDirs(scans_dir, kDirMode); !made) {
    return Wrap("create scans dir", made.error());
  }
  return Store(std::move(scans_dir), std::move(disk));
}

std::string Store::PathOf(const std::string& id) const {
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
  if (!ValidScanID(id)) return InvalidID(id);
  Expected<std::string> text = disk_->ReadFile(PathOf(id));
  if (!text) return Wrap("read scan " + id, text.error());
  Expected<model::ScanResult> scan = model::ReadScanResult(*text);
  if (!scan) return Wrap("unmarshal scan " + id, scan.error());
  return scan;
}

Expected<std::vector<std::string>> Store::ListStored() const {
  auto entries = disk_->ListDir(scans_dir_);
  if (!entries) return Wrap("read scans dir", entries.error());
  std::vector<std::string> ids;
  for (const net::DirEntry& e : *entries) {
    if (e.is_dir || !e.name.ends_with(kSuffix)) continue;
    std::string id = e.name.substr(0, e.name.size() - kSuffix.size());
    if (ValidScanID(id)) ids.push_back(std::move(id));
  }
  return ids;
}

Expected<std::vector<std::string>> Store::ListPending() const {
  auto ids = ListStored();
  if (!ids) return ids;
  std::vector<std::string> pending;
  for (std::string& id : *ids) {
    auto scan = LoadScan(id);
    if (scan && scan->UploadStatus == model::upload_status::kQueued) {
      pending.push_back(std::move(id));
    }
  }
  return pending;
}

Expected<void> Store::SetStatus(const std::string& id, const char* status) const {
  if (!ValidScanID(id)) return InvalidID(id);
  auto scan = LoadScan(id);
  if (!scan) return Wrap("load scan for status update", scan.error());
  scan->UploadStatus = status;
  return Write(*scan);
}

Expected<void> Store::MarkUploaded(const std::string& id) const {
  return SetStatus(id, model::upload_status::kUploaded);
}

Expected<void> Store::MarkFailed(const std::string& id) const {
  return SetStatus(id, model::upload_status::kFailed);
}

}  // namespace corvane::store
