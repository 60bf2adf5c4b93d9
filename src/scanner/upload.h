// The upload of one finished scan to the backend: the scan, then the log entries of its
// results, then the stored copy is marked "uploaded". Nothing is retried; a scan whose upload
// failed stays "queued" in the store so it can be sent again later.
#pragma once

#include <chrono>

#include "base/error.h"
#include "config/config.h"
#include "log/diag_log.h"
#include "model/scan_result.h"
#include "net/context.h"
#include "store/store.h"

namespace corvane::scanner {

struct UploadLimits {
  /// Both requests together: an unreachable backend holds up the technician for no longer.
  std::chrono::milliseconds whole = std::chrono::seconds(15);
  /// Each request on its own (the whole limit is the tighter one).
  std::chrono::milliseconds per_request = std::chrono::seconds(30);
};

/// Uploads `scan` with the backend URL and token of `cfg`, on the calling thread, for at most
/// `limits.whole` (shortened by `ctx`). When the scan was accepted, "scan uploaded" goes to
/// `diag` and `store` (may be null) gets its copy marked "uploaded"; a failed log batch only
/// leaves the warning "error report log upload failed" there.
/// Errors: "backend_url and token must be configured" (nothing sent), "upload scan %s: %w"
/// around the client's error for the scan post, "mark scan %s uploaded: %w" when the scan was
/// sent but its stored copy could not be marked. No error text or log line carries the token.
Expected<void> Upload(const net::Context& ctx, const config::Config& cfg, const store::Store* store,
                      const model::ScanResult& scan, log::DiagLog& diag,
                      const UploadLimits& limits = {});

}  // namespace corvane::scanner
