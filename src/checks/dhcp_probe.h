// "dhcp_probe": looks for DHCP servers that should not be there. The passive half judges the
// PC's own leases (servers off the local subnet, more than one server); the active half
// broadcasts one DHCPDISCOVER and collects every server that answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "checks/dhcp_leases.h"
#include "checks/dhcp_packet.h"
#include "engine/check.h"
#include "model/result.h"
#include "net/context.h"

namespace corvane::checks {

/// How long the active half collects answers: servers answer within milliseconds, and a
/// server that first checks the offered address with a ping still answers within about two
/// seconds.
inline constexpr std::chrono::seconds kDHCPCollectTime{3};

/// The port DHCP servers answer to. The probe listens on it when the system lets it (the port
/// is shared with SO_REUSEADDR, and binding it needs the right to bind low ports), because a
/// server sends its OFFER there, not to the port the DISCOVER came from.
inline constexpr uint16_t kDHCPClientPort = 68;

struct DHCPDiscoverOutcome {
  std::vector<std::string> servers;  // distinct, in order of first answer
  uint16_t listen_port = 0;          // 68, or the free port used when 68 could not be opened
  std::string port68_error;          // why port 68 could not be opened, else ""
};

/// The hardware address of the first interface that is up, not loopback and has one; else a
/// random locally administered unicast address.
HardwareAddress scannerMAC();

/// Broadcasts one DISCOVER to 255.255.255.255:67 and collects answers for `collect` (or until
/// the context ends). `client_port` is where it first tries to listen (68; tests use another).
/// Errors: "listen UDP: %w", "send DISCOVER: %w".
Expected<DHCPDiscoverOutcome> sendDHCPDiscover(const net::Context& ctx,
                                               net::Clock::duration collect = kDHCPCollectTime,
                                               uint16_t client_port = kDHCPClientPort);

/// The passive judgement of the leases (or of the error reading them), without times.
model::Result judgeDHCPLeases(const Expected<std::vector<dhcpAssignment>>& leases);

/// The active judgement of the probe's outcome, without times.
model::Result judgeDHCPDiscover(const Expected<DHCPDiscoverOutcome>& outcome);

/// The two halves with their times: read and judge the leases; probe and judge the answers.
model::Result dhcpPassiveResult(const net::Context& ctx);
model::Result dhcpActiveResult(const net::Context& ctx,
                               net::Clock::duration collect = kDHCPCollectTime,
                               uint16_t client_port = kDHCPClientPort);

class DHCPProbe final : public engine::Check {
 public:
  static constexpr std::string_view kID = "dhcp_probe";
  static constexpr std::string_view kName = "DHCP Rogue Server Detection";
  std::string ID() const override { return std::string(kID); }
  std::string Name() const override { return std::string(kName); }
  std::vector<model::Result> BaseResults() const override;
  std::vector<model::Result> Run(const net::Context& ctx, const model::Args& args) const override;
};

}  // namespace corvane::checks
