// The client of the backend's HTTP API: the scan and its log batch are posted as JSON below
// the configured backend URL with the bearer token. Answers are judged by their status code
// only: 2xx accepted, 4xx a rejection that a repeat would not change, anything else a failure.
//
// The token is a secret: it goes only into the Authorization header, and every error text is
// cleared of it (a backend may echo the header back in its answer).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/scan_result.h"
#include "net/context.h"
#include "net/http_client.h"
#include "upload/log_entry.h"

namespace corvane::upload {

/// An answer from 400 to 499. Its text is "backend rejected upload (HTTP %d): %s".
struct PermanentUploadError {
  long StatusCode = 0;
  std::string Body;  // at most the first kMaxErrorBody bytes of the answer

  std::string Message() const;
};

/// The part of an answer's body that is read and reported.
inline constexpr size_t kMaxErrorBody = 4096;
/// The backend takes at most this many entries in one batch; the rest are not sent.
inline constexpr size_t kMaxLogEntries = 500;
/// Each request's own limit; the upload sequence bounds both requests together more tightly.
inline constexpr std::chrono::milliseconds kRequestTimeout{30000};

struct Client {
  std::string BaseURL;  // a request URL is BaseURL followed directly by the path
  std::string Token;    // secret
  const net::HttpClient* HTTPClient = nullptr;
  std::chrono::milliseconds RequestTimeout = kRequestTimeout;

  /// Posts the scan, compactly encoded, to "/api/v1/scans". Errors as postJSON.
  Expected<void> PostScan(const net::Context& ctx, const model::ScanResult& scan) const;

  /// Posts {"entries": [...]} with the first kMaxLogEntries entries to "/api/v1/logs/batch";
  /// sends nothing and succeeds when `entries` is empty. Errors as postJSON.
  Expected<void> UploadLogsBatch(const net::Context& ctx,
                                 const std::vector<LogEntry>& entries) const;

  /// Posts `json` to BaseURL + `path`. Errors: "backend_url not configured", "token not
  /// configured", "build request: %w", "post scan: %w" for any transport failure or time-out
  /// (whatever the label), a PermanentUploadError's text for 4xx, "backend returned %d" for
  /// any other status outside 2xx.
  Expected<void> postJSON(const net::Context& ctx, const std::string& path, std::string json,
                          std::string_view label) const;
};

/// `text` with every occurrence of `secret` replaced by "[redacted]" (unchanged when
/// `secret` is empty).
std::string Redact(std::string text, std::string_view secret);

}  // namespace corvane::upload
