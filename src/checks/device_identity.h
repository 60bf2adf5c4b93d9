// What a device on the LAN probably is, from its MAC prefix (OUI) and its reverse-DNS name.
// Both tables are built once and only read afterwards, by many workers at once.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace corvane::checks {

struct ouiEntry {
  std::string Vendor;
  std::string DeviceType;  // model::device_type::k*
};

/// (vendor, device type) of the MAC's first three octets ("-" or ":" separated, any case);
/// ("", "unknown") when the prefix is not in the table.
std::pair<std::string, std::string> ouiLookup(std::string_view mac);

/// (vendor, device type) of the first hint whose patterns all occur in the lower-cased host
/// name; ("", "unknown") when none matches or the name is empty.
std::pair<std::string, std::string> hostnameHints(std::string_view hostname);

}  // namespace corvane::checks
