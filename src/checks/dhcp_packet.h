// DHCP wire format of the rogue-server probe: the DHCPDISCOVER it broadcasts and the reading of
// the answering server from a reply.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::checks {

using HardwareAddress = std::array<uint8_t, 6>;

/// Size of the DISCOVER: the fixed BOOTP header, the magic cookie and three options, without
/// the padding to 300 bytes that old relays wanted (servers accept it as it is).
inline constexpr size_t kDHCPDiscoverSize = 250;

/// The DHCPDISCOVER with transaction ID `xid`, the broadcast flag set (so a server answers to
/// the broadcast address, which a socket without an address can hear) and `mac` as chaddr.
std::string buildDHCPDiscover(uint32_t xid, const HardwareAddress& mac);

/// The server identifier (option 54, length 4) in the options area of a reply, as dotted text,
/// or "" when there is none. Padding (0) is skipped, 255 ends the walk, and an option that runs
/// past the end of the data ends it too.
std::string parseDHCPServerIdentifier(std::string_view options);

/// The options of `options` as the passive Linux readers need them: subnet mask (1), first
/// router (3) and server identifier (54), each "" when absent. Same walk as above.
struct DHCPLeaseOptions {
  std::string subnet_mask, router, server_id;
};
DHCPLeaseOptions parseDHCPLeaseOptions(std::string_view options);

/// The server of `datagram` when it is a reply to transaction `xid`: at least 240 bytes, BOOTREPLY,
/// the same xid and the magic cookie. The server is the identifier option, else `source_ip`.
/// Anything else (not a reply, another transaction, malformed) is nullopt.
std::optional<std::string> dhcpReplyServer(std::string_view datagram, uint32_t xid,
                                           const std::string& source_ip);

}  // namespace corvane::checks
