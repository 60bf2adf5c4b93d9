// "stun_probe": two STUN Binding requests from one local UDP socket tell whether outbound UDP
// is open, whether the RTP port range is open (the second server listens inside it), and what
// kind of NAT the site has (two different external ports for one local port mean a new mapping
// per destination: symmetric NAT).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "checks/stun_message.h"
#include "engine/check.h"
#include "model/result.h"
#include "model/target.h"
#include "net/context.h"

namespace corvane::checks {

/// How long the probe waits for both answers: a round trip to a public STUN server takes well
/// under a second even on a poor link, and a lost request is not repeated.
inline constexpr std::chrono::seconds kSTUNTimeout{4};

struct stunEndpoint {
  std::string name;  // "cloudflare" (general UDP server) or "google" (RTP-range server)
  std::string addr;  // "host:port"; empty when none is configured
};

struct stunQueryResult {
  stunEndpoint ep;
  std::optional<STUNMappedAddress> mapped;  // the external address; absent on error
  std::optional<Error> err;
};

/// The two servers of the check from the public-services table: the general one as
/// "cloudflare", the RTP-range one as "google" (the evidence keys carry these names).
std::vector<stunEndpoint> stunEndpoints(const model::Args& args);

/// Asks every endpoint from one unconnected socket and returns one result per endpoint, in
/// endpoint order. Waits until every endpoint has answered or `timeout` (or the context's
/// deadline) has passed; an endpoint without an answer gets "no response from %s". An answer is
/// matched by its transaction ID, not its sender. When the socket cannot be opened it falls back
/// to querySTUNSeparate.
std::vector<stunQueryResult> querySTUNPair(const net::Context& ctx,
                                           const std::vector<stunEndpoint>& endpoints,
                                           net::Clock::duration timeout = kSTUNTimeout);

/// One connected socket per endpoint, all asked at once on worker threads; results in endpoint
/// order.
std::vector<stunQueryResult> querySTUNSeparate(const net::Context& ctx,
                                               const std::vector<stunEndpoint>& endpoints,
                                               net::Clock::duration timeout = kSTUNTimeout);

/// One Binding request to `addr` on a socket of its own. Errors: "resolve %s: %w",
/// "dial %s: %w", "send to %s: %w", "recv from %s: %w", or the parser's.
Expected<STUNMappedAddress> querySTUN(const net::Context& ctx, const std::string& addr,
                                      net::Clock::duration timeout = kSTUNTimeout);

/// The check's one result from the query results (looked up by endpoint name). `local_ips`
/// are the PC's interface addresses for the NAT classification; nullopt enumerates them.
model::Result buildSTUNResult(
    const std::vector<stunQueryResult>& results,
    const std::optional<Expected<std::vector<std::string>>>& local_ips = std::nullopt);

class STUNProbe final : public engine::Check {
 public:
  static constexpr std::string_view kID = "stun_probe";
  static constexpr std::string_view kName = "STUN NAT and RTP Range Probe";
  std::string ID() const override { return std::string(kID); }
  std::string Name() const override { return std::string(kName); }
  std::vector<model::Result> BaseResults() const override;
  std::vector<model::Result> Run(const net::Context& ctx, const model::Args& args) const override;
};

}  // namespace corvane::checks
