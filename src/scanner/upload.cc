/*
 * Sends one finished scan to the backend in two POSTs that share a single deadline, then records
 * the success in the local store. Only a failed scan post or a failed marking returns an error.
 * The log batch is best effort, and the stored copy is marked only after the scan was accepted.
 */
#include "scanner/upload.h"

#include "net/http_client.h"
#include "upload/client.h"
#include "upload/log_entry.h"

namespace corvane::scanner {

Expected<void> Upload(const net::Context& ctx, const config::Config& cfg, const store::Store* store,
                      const model::ScanResult& scan, log::DiagLog& diag,
                      const UploadLimits& limits) {
  if (cfg.BackendURL.empty() || cfg.Token.empty()) {
    return Fail("backend_url and token must be configured");
  }
  // The upload client keeps the address of this stack-local HTTP client, so neither may outlive
  // this call.
  const net::HttpClient http;
  const upload::Client client{cfg.BackendURL, cfg.Token, &http, limits.per_request};
  // Both requests use this one context, so time spent on the scan post is taken from what the log
  // batch may use.
  const net::Context bounded = ctx.WithTimeout(limits.whole);

  if (auto posted = client.PostScan(bounded, scan); !posted) {
    return Wrap("upload scan " + scan.ScanID, posted.error());
  }
  // A failure here is only logged; the scan is still marked uploaded below.
  if (auto logs = client.UploadLogsBatch(bounded, upload::AllResultLogEntries(scan)); !logs) {
    diag.Warn("error report log upload failed",
              {{"scan_id", scan.ScanID}, {"error", logs.error().message}});
  }
  diag.Info("scan uploaded", {{"scan_id", scan.ScanID}});
  // A copy still marked "queued" would be sent again by every later `upload --pending`.
  if (store != nullptr) {
    if (auto marked = store->MarkUploaded(scan.ScanID); !marked) {
      return Wrap("mark scan " + scan.ScanID + " uploaded", marked.error());
    }
  }
  return {};
}

}  // namespace corvane::scanner
