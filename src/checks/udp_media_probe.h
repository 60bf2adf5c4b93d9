// "udp_media_probe": the UDP path RTP audio takes, against the echo responder on the backend's
// host. The echo exchange runs beside five side tests: NAT binding expiry after a silence,
// the MTU, a held TCP connection on the Starbridge port, a UDP DNS baseline, and a quick echo
// on a port inside the RTP range. A fixed decision table turns them into one result.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/check.h"
#include "model/evidence.h"
#include "model/public_services.h"
#include "model/result.h"
#include "net/context.h"

namespace corvane::checks {

using namespace std::chrono_literals;

/// Ports of the echo responder (fixed by the backend).
inline constexpr uint16_t kEchoPort = 40000;
inline constexpr uint16_t kEchoRTPPort = 50000;  // inside the phones' RTP range
inline constexpr uint16_t kStarbridgePort = 2160;

/// The long waits of the run. Real scans use the defaults; tests shorten them to run the same
/// logic quickly.
struct MediaProbeTimings {
  /// How long the main exchange collects echoes.
  net::Clock::duration exchange = 8s;
  /// Silence before the binding test probes again: many consumer routers drop idle UDP
  /// bindings after 15-30 s, and a call on hold is silent for longer than that.
  net::Clock::duration nat_silence = 18s;
  /// How long the TCP hold test keeps its connection nearly idle, how often it writes one
  /// byte, and how long its reader and the run wait for it: a firewall that cuts idle TCP
  /// within 35 s cuts Starbridge calls during pauses.
  net::Clock::duration tcp_hold = 35s;
  net::Clock::duration tcp_tick = 10s;
  net::Clock::duration tcp_wait = 40s;
};

/// Datagram sizes of the MTU test: small RTP, typical, large, and close to a 1500-byte MTU.
inline constexpr int kMTUSizes[] = {64, 512, 1024, 1400};

/// The host of a backend URL ("https://" is assumed without a scheme), without port and
/// without the brackets of an IPv6 literal; "" when there is none or it does not parse.
std::string hostFromURL(const std::string& text);

/// The skip result when no host is configured.
model::Result udpMediaSkip();

/// True when the NAT binding to `address` still lets echoes in after `silence` (also when the
/// test cannot run or the context ends during the silence); false when it expired.
bool testNATBindingTimeout(const net::Context& ctx, const std::string& address,
                           net::Clock::duration silence);

/// One datagram of exactly `size` bytes, up to three attempts; true when its tag came back.
bool testMTUSizeOnce(const net::Context& ctx, const std::string& address, const std::string& prefix,
                     int size);

/// The four sizes at once: "mtu_64_ok" ... "mtu_1400_ok", "mtu_max_ok_bytes" and
/// "mtu_fragmentation_detected".
model::Evidence runMTUTest(const net::Context& ctx, const std::string& address);

/// Holds a TCP connection to `address`, writing one byte every tick, for the hold time.
/// Keys: "tcp_idle_timeout_detected", "tcp_keepalive_survived_sec", "tcp_keepalive_hold_sec",
/// "starbridge_drop_risk"; or, when the connection cannot be made or the context ends,
/// "tcp_idle_timeout_detected" false and "tcp_keepalive_skipped" true.
model::Evidence runTCPKeepalive(const net::Context& ctx, const std::string& address,
                                const MediaProbeTimings& timings = {});

/// True when `resolver` ("host:port") answers a DNS query for `query_name` over UDP with at
/// least a full header within 3 s.
bool dnsUDPReachable(const net::Context& ctx, const std::string& resolver,
                     const std::string& query_name);

/// The resolvers asked at once; true at the first answer, false when none answers.
bool probeUDPDNS(const net::Context& ctx, const std::vector<std::string>& resolvers,
                 const std::string& query_name);

/// The DNS query for an A record of `name`, recursion desired, ID 0x1234.
std::string buildDNSQuery(const std::string& name);

struct MediaVerdict {
  std::string Status;
  std::string Summary;
  std::string Remediation;
  model::Evidence Evidence;
};

/// The decision table: no echo, loss over 30 %, loss over 5 %, binding expired, TCP idle
/// time-out, double NAT, else pass. `silence` and `hold` only name the waits in the texts.
MediaVerdict diagnoseUDPMedia(int64_t sent, int64_t received, const std::string& public_ip,
                              bool nat_test_ran, bool binding_open, bool tcp_idle_timeout,
                              const MediaProbeTimings& timings = {});

/// The whole run against `echo_address` (port 40000) and `rtp_address` (port 50000).
model::Result runUDPMediaProbe(const net::Context& ctx, const std::string& echo_address,
                               const std::string& rtp_address,
                               const model::PublicServices& services,
                               const MediaProbeTimings& timings = {});

class UDPMediaProbe final : public engine::Check {
 public:
  static constexpr std::string_view kID = "udp_media_probe";
  static constexpr std::string_view kName = "UDP Media Path Probe";
  std::string ID() const override { return std::string(kID); }
  std::string Name() const override { return std::string(kName); }
  std::vector<model::Result> BaseResults() const override;
  std::vector<model::Result> Run(const net::Context& ctx, const model::Args& args) const override;
};

}  // namespace corvane::checks
