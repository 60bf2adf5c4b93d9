// What the desktop program and the command line share around a scan: start-up (configuration,
// data directory, application log, scan store, and the start-up lines of the log) and one scan
// request: log it, run the orchestration, save the result, upload it when the backend is
// configured, and log each outcome.
//
// Start-up never fails: a configuration that cannot be loaded is replaced by an empty one, a
// data directory that cannot be determined by the working directory, and a log or store that
// cannot be opened only switches that feature off. One scan runs at a time; the session has no
// lock.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "app/app_log.h"
#include "base/error.h"
#include "config/config.h"
#include "engine/manager.h"
#include "log/diag_log.h"
#include "model/scan_result.h"
#include "net/context.h"
#include "scanner/scan.h"
#include "store/store.h"

namespace corvane::app {

/// The version shown at start-up and recorded in every scan.
inline constexpr char kVersion[] = "0.1.0";
inline constexpr char kDesktopProgramName[] = "Corvane Desktop";

/// Runs one scan (scanner::Run in the programs; tests put a fake in its place).
using Orchestrator = std::function<Expected<model::ScanResult>(
    const net::Context&, const scanner::ScanRequest&, log::DiagLog&)>;
/// Uploads one scan (scanner::Upload in the programs).
using Uploader =
    std::function<Expected<void>(const net::Context&, const config::Config&, const store::Store*,
                                 const model::ScanResult&, log::DiagLog&)>;

struct StartupOptions {
  /// Named in the first log line: "=== <name> started (version 0.1.0) ===".
  std::string program_name = kDesktopProgramName;
  /// The configuration file; empty: the default place (config::LoadFrom).
  std::string config_path;
  /// Seams; empty: config::LoadFrom(config_path), config::DataDirPath, scanner::Run,
  /// scanner::Upload.
  std::function<Expected<config::Config>()> load_config;
  std::function<Expected<std::string>(const config::Config&)> data_dir;
  Orchestrator orchestrate;
  Uploader upload;
};

enum class UploadState { kUploaded, kFailed, kSkipped };

struct UploadOutcome {
  UploadState state = UploadState::kSkipped;
  std::string detail;  // the error text when failed, the reason when skipped

  /// True when a request was made (the page is told of these only).
  bool Attempted() const { return state != UploadState::kSkipped; }
  /// "uploaded", "upload failed: <error>" or "upload skipped: <reason>".
  std::string Text() const;
};

struct ScanOutcome {
  model::ScanResult result;  // as the orchestration returned it: "upload_status" "queued"
  UploadOutcome upload;
};

struct ScanOptions {
  bool save = true;                   // false: nothing is written to the store
  bool upload = true;                 // false: no upload is attempted
  engine::ProgressCallback progress;  // may be empty
};

class ScanSession {
 public:
  /// Loads the configuration, finds the data directory, opens the log and writes the
  /// start-up lines, opens the store. `diag` and `err` (where a failed save is also
  /// reported) must outlive the session.
  static ScanSession Start(const net::Context& ctx, StartupOptions options, log::DiagLog& diag,
                           std::ostream& err);

  const config::Config& Config() const { return cfg_; }
  /// Why the configuration could not be loaded (the session then runs on an empty one).
  const std::optional<Error>& ConfigError() const { return config_error_; }
  const std::string& DataDir() const { return data_dir_; }
  /// The store, or null when it could not be opened.
  const store::Store* Store() const { return store_ ? &*store_ : nullptr; }
  AppLog& Log() { return log_; }

  /// Runs one scan of `template_name` (a built-in name or a path). The only error is the
  /// orchestration's; a failed save or upload is logged and reported in the outcome.
  Expected<ScanOutcome> Scan(const std::string& template_name, bool advanced,
                             const ScanOptions& options = {});

 private:
  ScanSession(const net::Context& ctx, log::DiagLog& diag, std::ostream& err)
      : ctx_(ctx), diag_(&diag), err_(&err) {}

  UploadOutcome RunUpload(const model::ScanResult& scan, bool saved);

  net::Context ctx_;
  log::DiagLog* diag_;
  std::ostream* err_;
  config::Config cfg_;
  std::optional<Error> config_error_;
  std::string data_dir_;
  AppLog log_;
  std::optional<store::Store> store_;
  Orchestrator orchestrate_;
  Uploader upload_;
};

}  // namespace corvane::app
