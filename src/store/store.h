// The local scan store: every finished scan as one JSON file "<scan ID>.json" in the directory
// "scans" below the data directory, so a scan outlives the program and its upload state can
// be tracked ("queued" as saved, "uploaded" after an upload, "failed").
//
// Every operation that takes a scan ID checks it with ValidScanID before touching the disk.
// Files are owner-only (0600) in an owner-only directory (0700), and each is replaced whole and
// atomically, so a stored scan is always a complete old or new file. No locking: one scan at a
// time uses the store; concurrent updates of one file are not supported.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "model/scan_result.h"
#include "net/context.h"
#include "store/disk.h"

namespace corvane::store {

/// A stored scan file that could not be loaded.
struct SkippedScan {
  std::string id;
  Error error;
};

class Store {
 public:
  /// Opens the store below `data_dir`, creating "scans" and missing parents (0700).
  /// `disk` null: the real disk. Error: "create scans dir: %w".
  static Expected<Store> New(const std::string& data_dir,
                             std::shared_ptr<const Disk> disk = nullptr);

  /// The path of the "scans" directory.
  const std::string& ScansDir() const { return scans_dir_; }

  /// Writes `scan` as it is (two-space indentation, no trailing newline), replacing a stored
  /// scan of the same ID. Errors: "invalid scan ID %q", "write scan %s: %w".
  Expected<void> SaveScan(const model::ScanResult& scan) const;

  /// Errors: "invalid scan ID %q", "read scan %s: %w", "unmarshal scan %s: %w", and
  /// "scan %s: the file holds scan ID %q" when the scan inside is not the one the file is
  /// named after.
  Expected<model::ScanResult> LoadScan(const std::string& id) const;

  /// The IDs of the stored scan files in ascending byte order: entries that are not
  /// directories, end in ".json" and whose rest is a valid scan ID. The files are not read.
  /// Error: "read scans dir: %w".
  Expected<std::vector<std::string>> ListStored() const;

  /// The stored scans whose "upload_status" is exactly "queued", in ListStored order; files
  /// that cannot be loaded are skipped, each added with its LoadScan error to `*skipped` when
  /// given. `ctx` is checked before each file, so a cancelled command stops between files.
  /// Errors: "read scans dir: %w", "list queued scans: %w" (the context's error).
  Expected<std::vector<std::string>> ListPending(std::vector<SkippedScan>* skipped = nullptr,
                                                 const net::Context& ctx = {}) const;

  /// Set the stored status. Only "upload_status" changes: every other key of the file, also
  /// one this version does not know, is kept with its value and in its place.
  /// Errors: "invalid scan ID %q", "load scan for status update: %w", "write scan %s: %w".
  Expected<void> MarkUploaded(const std::string& id) const;
  Expected<void> MarkFailed(const std::string& id) const;

 private:
  Store(std::string scans_dir, std::shared_ptr<const Disk> disk)
      : scans_dir_(std::move(scans_dir)), disk_(std::move(disk)) {}

  std::string PathOf(const std::string& id) const;
  /// LoadScan that also hands back the file's text.
  Expected<model::ScanResult> LoadScan(const std::string& id, std::string& text) const;
  Expected<void> Write(const model::ScanResult& scan) const;
  Expected<void> SetStatus(const std::string& id, const char* status) const;

  std::string scans_dir_;
  std::shared_ptr<const Disk> disk_;
};

}  // namespace corvane::store
