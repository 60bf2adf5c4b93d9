// "ntp_probe": can this network reach public NTP servers over UDP 123, and is this machine's
// clock close to true time? Hosted phones set up DTLS/SRTP media, whose certificate checks
// fail when a clock is far off, and they need NTP to keep theirs right.
//
// The servers come from the public-services table (Args.Services.NTPServers), all asked at
// once; the answer of the first server in list order that answered is graded, so the outcome
// does not depend on which answer happened to arrive first.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/check.h"
#include "model/result.h"
#include "model/target.h"
#include "net/context.h"

namespace corvane::checks {

/// One exchange may take 4 s: a time server answers within one round trip, and the check
/// waits for its slowest server, so a longer wait would only delay every scan behind a
/// blocked UDP 123. A context deadline that comes sooner shortens it.
inline constexpr std::chrono::seconds kNTPTimeout{4};

/// The wall clock in nanoseconds since the Unix epoch; a parameter so tests can fix it.
using WallClock = std::function<int64_t()>;
int64_t SystemWallClock();

struct ntpResponse {
  uint8_t stratum = 0;
  int64_t server_time_ns = 0;  // the server's transmit time, since the Unix epoch
  double offset_ms = 0;        // positive when this machine's clock is behind
};

/// One SNTP exchange with `address` ("host:port"). Errors, with the address: "resolve %s:
/// %w", "dial %s: %w", "send NTP request to %s: %w", "no NTP response from %s: %w" (a
/// receive error, the deadline, or an answer shorter than 48 bytes), "NTP server %s returned
/// zero transmit timestamp (Kiss-o'-Death or KoD)".
Expected<ntpResponse> queryNTPAddr(const net::Context& ctx, const std::string& address,
                                   net::Clock::duration timeout = kNTPTimeout,
                                   const WallClock& clock = SystemWallClock);

/// A table entry ("host" or "host:port") split into host name and port; 123 when absent.
struct NTPServer {
  std::string host;
  uint16_t port = 123;
};
NTPServer ParseNTPServer(const std::string& entry);

/// queryNTPAddr for one table entry.
Expected<ntpResponse> queryNTP(const net::Context& ctx, const NTPServer& server,
                               net::Clock::duration timeout = kNTPTimeout,
                               const WallClock& clock = SystemWallClock);

/// Grades the chosen server's answer, or the first server's error when every server failed.
/// `servers` is the whole list, named in the texts of the failure.
model::Result buildNTPResult(const NTPServer& server, const std::vector<NTPServer>& servers,
                             const Expected<ntpResponse>& outcome);

/// The whole check over `entries`: one result; "skip" when the list is empty.
model::Result ntpProbeResult(const net::Context& ctx, const std::vector<std::string>& entries,
                             net::Clock::duration timeout = kNTPTimeout,
                             const WallClock& clock = SystemWallClock);

class NTPProbe final : public engine::Check {
 public:
  static constexpr std::string_view kID = "ntp_probe";
  static constexpr std::string_view kName = "NTP Time Sync Probe";
  std::string ID() const override { return std::string(kID); }
  std::string Name() const override { return std::string(kName); }
  std::vector<model::Result> BaseResults() const override;
  std::vector<model::Result> Run(const net::Context& ctx, const model::Args& args) const override;
};

}  // namespace corvane::checks
