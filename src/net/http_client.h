// HTTP(S) requests on libcurl, bounded by a Context and a per-request time limit.
// Certificate verification is always on; nothing turns it off.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "net/context.h"

namespace corvane::net {

struct HttpRequest {
  std::string method = "GET";  // "HEAD", "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// Limit for the whole request: connect, TLS handshake, sending and the response.
  std::chrono::milliseconds timeout{10000};
  /// When false, a 3xx response is the answer and its Location is not followed.
  bool follow_redirects = false;
  /// Read the response body (false for probes that only need the status line: the transfer
  /// stops once the headers are in and the body stays empty).
  bool read_body = true;
  /// A response body longer than this is an error rather than an unbounded allocation...
  size_t max_body_bytes = 16 << 20;
  /// ...unless this is set: then the body is cut at max_body_bytes, the transfer stops there,
  /// and the cut answer is the response (for callers that keep only the start of an answer).
  bool truncate_body = false;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

struct HttpClientOptions {
  /// An extra PEM file of trusted certificates besides the system's (tests trust their own CA
  /// with it).
  std::string extra_ca_file;
};

/// Checks that the request can be sent at all: a method of "HEAD", "GET" or "POST" and a
/// well-formed http:// or https:// URL. The error is "<METHOD> <url>: <reason>". Do() makes the
/// same check first; callers that must tell an unbuildable request from an unanswered one call
/// it themselves.
Expected<void> ValidateRequest(const HttpRequest& request);

/// The host name of an absolute URL, without port and without the brackets of an IPv6
/// literal. Error: "parse <url>: <reason>".
Expected<std::string> URLHost(const std::string& url);

class HttpClient {
 public:
  /// Loads the system's trusted certificates, and the extra CA file, once for every request
  /// of this client (reading the system bundle costs tens of milliseconds). A file that cannot
  /// be loaded makes every request fail with the reason.
  explicit HttpClient(HttpClientOptions options = {});

  /// Sends the request. Any response is a value, whatever its status code; an error is
  /// returned only when no response arrived: "<METHOD> <url>: <reason>" where the reason is
  /// the platform's text (resolution, connect, TLS, time-out, "context canceled").
  Expected<HttpResponse> Do(const Context& ctx, const HttpRequest& request) const;

 private:
  struct Trust;
  std::shared_ptr<const Trust> trust_;
};

}  // namespace corvane::net
