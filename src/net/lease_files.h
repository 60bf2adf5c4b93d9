// The DHCP lease files that the DHCP clients of Linux desktops leave behind, read whole so the
// checks can parse them. (Windows has no such files; its leases come from `ipconfig /all`.)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace corvane::net {

struct LeaseFile {
  /// "networkd" (KEY=VALUE lines of systemd-networkd and NetworkManager's internal client),
  /// "dhclient" (ISC dhclient's lease blocks) or "dhcpcd" (the raw DHCP reply dhcpcd stores).
  std::string format;
  std::string path;
  /// The interface the file belongs to as its name tells it: an interface index for
  /// systemd-networkd, an interface name for the others; "" when the name does not say.
  std::string interface_hint;
  std::string content;
};

/// Lease files above this size are skipped: real ones are a few kilobytes, and a huge file is
/// not read into memory.
inline constexpr size_t kMaxLeaseFileSize = 1 << 20;

/// Every readable lease file under the directories of systemd-networkd, NetworkManager,
/// dhclient and dhcpcd, in that order, each directory in ascending name order. Missing
/// directories and unreadable or oversized files are left out; none found is an empty list.
std::vector<LeaseFile> ReadLeaseFiles();

/// Same, below another root directory (tests).
std::vector<LeaseFile> ReadLeaseFiles(const std::string& root);

/// The canonical text of an IPv4 or IPv6 address ("010.1.2.3" is not one), or nullopt.
std::optional<std::string> CanonicalIP(std::string_view text);

}  // namespace corvane::net
