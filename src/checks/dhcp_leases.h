// The PC's own DHCP leases, for the passive half of the rogue-DHCP check: Windows reports them
// in `ipconfig /all`; Linux DHCP clients leave lease files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/context.h"
#include "net/lease_files.h"

namespace corvane::checks {

/// One adapter's lease; IP texts canonical, or "".
struct dhcpAssignment {
  std::string interface_name, local_ip, subnet_mask, gateway, dhcp_server;

  friend bool operator==(const dhcpAssignment&, const dhcpAssignment&) = default;
};

/// The leases of the English `ipconfig /all` output: adapters with "DHCP Enabled ... Yes" and a
/// DHCP server line, in adapter order. Indented continuation lines are ignored.
std::vector<dhcpAssignment> parseIpconfigAll(std::string_view output);

/// The canonical IP after the line's last colon, without a trailing "(Preferred)" or
/// "(Duplicate)"; "" when that is not an IP.
std::string extractIPValue(std::string_view line);

/// Whether `server` is in `local`'s subnet under `mask`; true (no judgement) unless all three
/// are IPv4 addresses.
bool sameSubnet(std::string_view local, std::string_view server, std::string_view mask);

/// Runs `ipconfig /all`. Error: "ipconfig /all: %w".
Expected<std::vector<dhcpAssignment>> parseDHCPWindows(const net::Context& ctx);

/// A systemd-networkd (or NetworkManager internal client) lease: KEY=VALUE lines. No record
/// without a SERVER_ADDRESS.
std::vector<dhcpAssignment> parseNetworkdLease(std::string_view text, const std::string& iface);

/// ISC dhclient lease blocks; the last lease of each interface wins (dhclient appends renewals),
/// in order of the interfaces' first lease. `iface` names leases without an interface line.
std::vector<dhcpAssignment> parseDhclientLeases(std::string_view text, const std::string& iface);

/// dhcpcd's stored DHCP reply: the BOOTP header, the magic cookie and options.
std::vector<dhcpAssignment> parseDhcpcdLease(std::string_view bytes, const std::string& iface);

/// The leases of every lease file, in file order. `index_names` maps the interface indexes
/// that systemd-networkd uses as file names to interface names.
std::vector<dhcpAssignment> parseLeaseFiles(
    const std::vector<net::LeaseFile>& files,
    const std::vector<std::pair<std::string, std::string>>& index_names);

/// The PC's leases on this platform: `ipconfig /all` on Windows, the lease files elsewhere.
Expected<std::vector<dhcpAssignment>> readDHCPLeases(const net::Context& ctx);

}  // namespace corvane::checks
