/*
 * Implements the session. Start fills each seam with the given function or one forwarding to the
 * real call, loads the configuration, settles the data directory, opens the log there and writes
 * the start-up lines, then opens the store. Scan hands the orchestrator a request pointing at the
 * session's configuration, saves the result when asked and a store exists, and tells RunUpload
 * whether that save succeeded. RunUpload chooses skip, failure or success from the configuration
 * and the uploader's result, and each outcome is logged. Only an orchestration error makes Scan
 * itself fail.
 */
#include "app/scan_session.h"

#include <fmt/format.h>

#include "scanner/upload.h"

namespace corvane::app {

// kSkipped breaks out of the switch to the final return, so every path returns a string; any value
// outside the three states also reads as skipped.
std::string UploadOutcome::Text() const {
  switch (state) {
    case UploadState::kUploaded:
      return "uploaded";
    case UploadState::kFailed:
      return "upload failed: " + detail;
    case UploadState::kSkipped:
      break;
  }
  return "upload skipped: " + detail;
}

ScanSession ScanSession::Start(const net::Context& ctx, StartupOptions options, log::DiagLog& diag,
                               std::ostream& err) {
  ScanSession s(ctx, diag, err);
  // A seam left empty gets a lambda forwarding to scanner::Run or scanner::Upload, so Scan and
  // RunUpload call orchestrate_ and upload_ without checking them.
  s.orchestrate_ = options.orchestrate
                       ? std::move(options.orchestrate)
                       : Orchestrator([](const net::Context& c, const scanner::ScanRequest& r,
                                         log::DiagLog& d) { return scanner::Run(c, r, d); });
  s.upload_ = options.upload
                  ? std::move(options.upload)
                  : Uploader([](const net::Context& c, const config::Config& cfg,
                                const store::Store* st, const model::ScanResult& scan,
                                log::DiagLog& d) { return scanner::Upload(c, cfg, st, scan, d); });

  // On failure cfg_ stays default-constructed, so the checks below see an empty URL and token and
  // write both warning groups.
  Expected<config::Config> cfg =
      options.load_config ? options.load_config() : config::LoadFrom(options.config_path);
  if (cfg) {
    s.cfg_ = std::move(*cfg);
  } else {
    s.config_error_ = cfg.error();  // no file values, no environment, no build defaults
  }
  // The data directory is derived from the configuration just settled, possibly the empty one; if
  // that fails, "." is used so the log and store still have a place.
  Expected<std::string> dir =
      options.data_dir ? options.data_dir(s.cfg_) : config::DataDirPath(s.cfg_);
  s.data_dir_ = dir ? *dir : ".";

  // The log lives in the data directory, so it can only be opened once that is known, and it must
  // be open before the first line below.
  s.log_ = AppLog::Open(s.data_dir_);
  AppLog& log = s.log_;
  log.Info(fmt::format("=== {} started (version {}) ===", options.program_name, kVersion));
  log.Info("Data directory : " + s.data_dir_);
  if (!s.cfg_.BackendURL.empty()) {
    log.Info("Backend URL    : " + s.cfg_.BackendURL);
  } else {
    log.Warn("Backend URL    : NOT SET — uploads will be skipped");
    log.Warn("  Fix: go to GitHub → Corvane repo → Settings → Secrets → Actions");
    log.Warn("       add secret DRAVIK_BACKEND_URL = <your Dravik server URL>");
    log.Warn("       then re-run the Build and Release workflow to rebuild the app");
  }
  // Only emptiness is tested; the token itself is never written, just "set".
  if (!s.cfg_.Token.empty()) {
    log.Info("Auth token     : set");
  } else {
    log.Warn("Auth token     : NOT SET — uploads will be skipped");
    log.Warn("  Fix: add secret DRAVIK_SCANNER_TOKEN in the same GitHub secrets page");
  }

  // The store is opened last, so its ready or failure line ends the start-up block; on failure
  // store_ stays empty, Store() returns null and saving is off.
  if (auto st = store::Store::New(s.data_dir_)) {
    s.store_.emplace(std::move(*st));
    log.Info("Local scan store ready");
  } else {
    log.Error("Could not open local scan store: " + st.error().message);
  }
  return s;
}

Expected<ScanOutcome> ScanSession::Scan(const std::string& template_name, bool advanced,
                                        const ScanOptions& options) {
  log_.Info(fmt::format("--- Scan started (template: {}, mode: {}) ---", template_name,
                        advanced ? "advanced" : "standard"));
  scanner::ScanRequest request;
  request.template_name = template_name;
  request.advanced = advanced;
  request.scanner_version = kVersion;
  // The request holds a pointer to cfg_, not a copy, so it is valid only while the session lives.
  request.config = &cfg_;
  request.progress = options.progress;
  // diag_ is dereferenced here, which is why Start requires the DiagLog to outlive the session.
  Expected<model::ScanResult> scan = orchestrate_(ctx_, request, *diag_);
  // An orchestration error returns at once, before any save or upload, and is the only error Scan
  // returns.
  if (!scan) {
    log_.Error("Scan failed: " + scan.error().message);
    return std::unexpected(scan.error());
  }
  log_.Info(fmt::format("Scan finished  : {}  (pass={}  fail={}  warn={})", scan->ScanID,
                        scan->Summary.Pass, scan->Summary.Fail, scan->Summary.Warn));

  // saved stays false when saving is off, when no store was opened, or when the save fails;
  // RunUpload uses it to decide whether the store is handed to the uploader.
  bool saved = false;
  if (!options.save) {
    log_.Info("Scan not saved — saving is turned off for this run");
  } else if (store_) {
    // A failed save is written both to the log and to err_, and the scan still goes on to the
    // upload.
    if (auto ok = store_->SaveScan(*scan); !ok) {
      log_.Error("Could not save scan to local store: " + ok.error().message);
      *err_ << "warning: could not save scan: " << ok.error().message << "\n";
    } else {
      log_.Info("Scan saved to local store");
      saved = true;
    }
  }

  UploadOutcome upload;
  if (!options.upload) {
    log_.Info("Upload skipped — turned off for this run");
    upload = {UploadState::kSkipped, "turned off for this run"};
  } else {
    upload = RunUpload(*scan, saved);
  }
  // The uploader only gets the result by const reference, so the returned result keeps the status
  // the orchestration gave it even when the stored copy is marked uploaded.
  return ScanOutcome{std::move(*scan), std::move(upload)};
}

UploadOutcome ScanSession::RunUpload(const model::ScanResult& scan, bool saved) {
  const bool has_url = !cfg_.BackendURL.empty();
  const bool has_token = !cfg_.Token.empty();
  // The checks run both-missing first, then URL, then token, so each half-configured case gets its
  // own reason; the uploader is called only when both are set.
  if (!has_url && !has_token) {
    log_.Warn("Upload skipped — backend URL and auth token are both missing");
    log_.Warn("  See startup warnings above for how to fix this");
    return {UploadState::kSkipped, "backend URL and auth token are both missing"};
  }
  if (!has_url) {
    log_.Warn("Upload skipped — backend URL is not configured");
    log_.Warn("  Set DRAVIK_BACKEND_URL in GitHub Actions secrets, then rebuild");
    return {UploadState::kSkipped, "backend URL is not configured"};
  }
  if (!has_token) {
    log_.Warn("Upload skipped — auth token is not configured");
    log_.Warn("  Set DRAVIK_SCANNER_TOKEN in GitHub Actions secrets, then rebuild");
    return {UploadState::kSkipped, "auth token is not configured"};
  }

  log_.Info("Uploading scan to " + cfg_.BackendURL + " ...");
  // Only a copy saved by this run is marked; with saving off the store is left alone.
  const store::Store* st = saved ? Store() : nullptr;
  // Any uploader error becomes kFailed with its message as the detail; the lines that follow name
  // the scan and backend but never the token.
  if (auto up = upload_(ctx_, cfg_, st, scan, *diag_); !up) {
    log_.Error("Upload FAILED: " + up.error().message);
    log_.Error("  Scan ID  : " + scan.ScanID);
    log_.Error("  Backend  : " + cfg_.BackendURL);
    log_.Error("  Common causes:");
    log_.Error("    - Wrong backend URL (try the VPS IP/port if the domain doesn't work)");
    log_.Error("    - DRAVIK_SCANNER_TOKEN on the server does not match the token in this app");
    log_.Error("    - Server is not running or not reachable from this machine");
    return {UploadState::kFailed, up.error().message};
  }
  log_.Info("Upload succeeded: " + scan.ScanID);
  // The detail stays empty on success; Text() does not use it for this state.
  return {UploadState::kUploaded, ""};
}

}  // namespace corvane::app
