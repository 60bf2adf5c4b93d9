#include "upload/client.h"

#include <fmt/format.h>

#include <algorithm>

#include "model/json.h"

namespace corvane::upload {

std::string PermanentUploadError::Message() const {
  return fmt::format("backend rejected upload (HTTP {}): {}", StatusCode, Body);
}

std::string Redact(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  constexpr std::string_view kMark = "[redacted]";
  for (size_t pos = text.find(secret); pos != std::string::npos;
       pos = text.find(secret, pos + kMark.size())) {
    text.replace(pos, secret.size(), kMark);
  }
  return text;
}

Expected<void> Client::PostScan(const net::Context& ctx, const model::ScanResult& scan) const {
  return postJSON(ctx, "/api/v1/scans", model::WriteScanResult(scan), "scan");
}

Expected<void> Client::UploadLogsBatch(const net::Context& ctx,
                                       const std::vector<LogEntry>& entries) const {
  if (entries.empty()) return {};
  model::OrderedJSON list = model::OrderedJSON::array();
  size_t n = std::min(entries.size(), kMaxLogEntries);
  for (size_t i = 0; i < n; ++i) list.push_back(ToJSON(entries[i]));
  model::OrderedJSON batch = {{"entries", std::move(list)}};
  // Evidence may hold bytes from the network that are not UTF-8; they are replaced rather
  // than failing the batch.
  std::string body = model::WriteJSON(batch);
  return postJSON(ctx, "/api/v1/logs/batch", std::move(body), "logs");
}

Expected<void> Client::postJSON(const net::Context& ctx, const std::string& path, std::string json,
                                std::string_view /*label*/) const {
  if (BaseURL.empty()) return Fail("backend_url not configured");
  if (Token.empty()) return Fail("token not configured");
  net::HttpRequest req;
  req.method = "POST";
  req.url = BaseURL + path;
  req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + Token}};
  req.body = std::move(json);
  req.timeout = RequestTimeout;
  req.follow_redirects = false;  // the token must not follow a redirect to another host
  // Only the start of an answer is ever shown; a long answer is cut, never a failure.
  req.max_body_bytes = kMaxErrorBody;
  req.truncate_body = true;

  auto fail = [this](std::string_view context, const Error& inner) {
    return Fail("{}: {}", context, Redact(inner.message, Token));
  };
  if (auto valid = net::ValidateRequest(req); !valid) return fail("build request", valid.error());
  if (HTTPClient == nullptr) return Fail("build request: no HTTP client");
  Expected<net::HttpResponse> resp = HTTPClient->Do(ctx, req);
  // Both requests report a transport failure under the same phrase.
  if (!resp) return fail("post scan", resp.error());

  if (resp->status >= 200 && resp->status <= 299) return {};
  if (resp->status >= 400 && resp->status <= 499) {
    std::string body = Redact(std::move(resp->body), Token);
    body.resize(std::min(body.size(), kMaxErrorBody));
    // The read stopped at kMaxErrorBody bytes: an echoed token may begin at the edge.
    for (size_t n = std::min(body.size(), Token.size() - 1); n > 0; --n) {
      if (body.ends_with(Token.substr(0, n))) {
        body.resize(body.size() - n);
        break;
      }
    }
    return Fail("{}", PermanentUploadError{resp->status, std::move(body)}.Message());
  }
  return Fail("backend returned {}", resp->status);
}

}  // namespace corvane::upload
