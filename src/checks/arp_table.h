// The neighbour (ARP) table as the discovery check reads it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/context.h"

namespace corvane::checks {

struct arpEntry {
  std::string IP;   // dotted IPv4 as found
  std::string MAC;  // lower case, colon separated

  friend bool operator==(const arpEntry&, const arpEntry&) = default;
};

/// Entries of `arp -a` output (Windows and BSD/macOS forms): per line the first IPv4 address
/// and the first MAC address; lines without both, broadcast and multicast MACs, and repeats of
/// an IP are left out (the first line wins).
std::vector<arpEntry> parseARPOutput(std::string_view text);

/// Entries of Linux's /proc/net/arp: complete entries only (an entry still being resolved
/// has flags 0 and an all-zero MAC), with the same rules as parseARPOutput.
std::vector<arpEntry> parseProcNetARP(std::string_view text);

/// The system's table. Error: "arp -a: %w".
Expected<std::vector<arpEntry>> readARPCache(const net::Context& ctx);

}  // namespace corvane::checks
