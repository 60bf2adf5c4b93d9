// Cloud reachability: every cloud endpoint of the template, by TCP connect or HTTPS request,
// several at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "checks/tcp.h"
#include "engine/check.h"
#include "model/result.h"
#include "model/target.h"
#include "model/time.h"
#include "net/context.h"
#include "net/http_client.h"

namespace corvane::checks {

/// Probes in flight at once: enough to finish a template of a few dozen endpoints in a few
/// connect times, few enough not to look like a scan to the customer's firewall.
inline constexpr size_t kCloudProbeLimit = 10;

/// The whole HTTPS exchange (connect, TLS handshake, response headers).
inline constexpr std::chrono::seconds kHttpsTimeout{10};

struct CloudOptions {
  size_t probe_limit = kCloudProbeLimit;
  net::Clock::duration dial_timeout = kDialTimeout;
  std::chrono::milliseconds https_timeout = kHttpsTimeout;
  /// The HTTPS client's settings; certificates are always verified (a test may add its CA).
  net::HttpClientOptions http;
};

/// A "sip" or "tcp" endpoint by TCP connect: like the "tcp_port" result but named by its label,
/// tagged "cloud", "tcp", and a failure also lists its "%s:%d" target under
/// "unreachable_targets" (a list of one text) for the rule packs.
model::Result cloudTCPResult(const net::Context& ctx, const model::Target& target,
                             net::Clock::duration dial_timeout = kDialTimeout);

/// An "https" endpoint by a HEAD request to "https://%s:%d" that does not follow redirects:
/// any response passes with its status code; no response fails (with "unreachable_targets" as
/// above); a request that cannot be built gives cloudErrorResult.
model::Result cloudHTTPSResult(const net::Context& ctx, const model::Target& target,
                               const net::HttpClient& client,
                               std::chrono::milliseconds timeout = kHttpsTimeout);

/// The "error" result of an endpoint whose request cannot be built: no evidence, no duration.
model::Result cloudErrorResult(const model::Time& started_at, const std::string& message,
                               const model::Target& target);

/// Probes every cloud endpoint, at most options.probe_limit at once, and returns the results in
/// endpoint order. Endpoints with another protocol than exactly "sip", "tcp" or "https" give
/// no result.
std::vector<model::Result> probeCloud(const net::Context& ctx,
                                      const std::vector<model::Target>& endpoints,
                                      const CloudOptions& options);

/// "cloud_reachability" over Args.CloudTargets.
class CloudReachability final : public engine::Check {
 public:
  explicit CloudReachability(CloudOptions options = {}) : options_(std::move(options)) {}
  static constexpr std::string_view kID = "cloud_reachability";
  static constexpr std::string_view kName = "VoIP Cloud Reachability";
  std::string ID() const override { return std::string(kID); }
  std::string Name() const override { return std::string(kName); }
  std::vector<model::Result> BaseResults() const override;
  std::vector<model::Result> Run(const net::Context& ctx, const model::Args& args) const override;

 private:
  CloudOptions options_;
};

}  // namespace corvane::checks
