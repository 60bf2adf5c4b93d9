// "discovery": the PC's own interfaces, and the devices in its neighbour (ARP) table after a
// warm-up that touches every address of each local /24, identified by MAC prefix and reverse
// name. Nothing is captured and no ARP request is crafted: the program runs unprivileged.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "checks/arp_table.h"
#include "engine/check.h"
#include "model/discovered_device.h"
#include "model/result.h"
#include "net/context.h"
#include "net/interfaces.h"

namespace corvane::checks {

/// Warm-up connects: enough that a LAN neighbour answers (or the kernel resolves its MAC),
/// short enough that a /24 costs about a second with kARPWarmInFlight attempts at once.
inline constexpr std::chrono::milliseconds kARPWarmTimeout{150};
inline constexpr size_t kARPWarmInFlight = 50;
/// Devices identified per scan, so a busy network cannot stretch the scan.
inline constexpr size_t kMaxDevices = 30;
/// Bound of each reverse lookup.
inline constexpr std::chrono::seconds kReverseLookupTimeout{1};

/// The interfaces result from an enumeration (or its error), without times.
model::Result interfacesResult(const Expected<std::vector<net::Interface>>& interfaces);
model::Result localInterfaceResult();

/// Every address .1 to .254 of the /24 around each IPv4 address of the up, non-loopback
/// interfaces, without repeats, in interface, address, host order.
std::vector<std::string> localSubnetHosts(const Expected<std::vector<net::Interface>>& interfaces);
std::vector<std::string> localSubnetHosts();

/// A TCP connect to port 80 of every host, at most kARPWarmInFlight at once; no new attempt
/// starts once the context has ended. Returns the number of attempts started.
size_t warmARPCache(const net::Context& ctx, const std::vector<std::string>& hosts,
                    std::chrono::milliseconds timeout = kARPWarmTimeout);

/// The name of `ip` by reverse lookup within a second, one trailing dot removed; "" if none.
std::string reverseHostname(const net::Context& ctx, const std::string& ip);

/// One device from its MAC prefix and reverse name.
model::DiscoveredDevice identifyDevice(const net::Context& ctx, const std::string& ip,
                                       const std::string& mac);
model::DiscoveredDevice identifyDevice(const std::string& ip, const std::string& mac,
                                       const std::string& hostname);

/// identifyDevice of every entry on its own worker; same order as the entries.
std::vector<model::DiscoveredDevice> probeDevices(const net::Context& ctx,
                                                  const std::vector<arpEntry>& entries);

/// The ARP result: warm-up, table, the first kMaxDevices entries identified.
model::Result arpDiscoveryResult(const net::Context& ctx);

class Discovery final : public engine::Check {
 public:
  static constexpr std::string_view kID = "discovery";
  static constexpr std::string_view kName = "Network Discovery";
  std::string ID() const override { return std::string(kID); }
  std::string Name() const override { return std::string(kName); }
  std::vector<model::Result> BaseResults() const override;
  std::vector<model::Result> Run(const net::Context& ctx, const model::Args& args) const override;
};

}  // namespace corvane::checks
