/*
 * Builds the DHCPDISCOVER the probe broadcasts, and reads the server and lease options from DHCP
 * data. Every reader goes through walkOptions, which walks the code-length-value options area. The
 * walk stops at the end code or at the first option that would run past the data, so truncated
 * input is never read beyond its size. dhcpReplyServer checks the fixed header first, and only
 * then passes the bytes from offset 240 to the walk.
 */
#include "checks/dhcp_packet.h"

#include <fmt/format.h>

namespace corvane::checks {
namespace {

// The options follow the 236-byte BOOTP header and the 4-byte magic cookie.
constexpr size_t kOptionsOffset = 240;
constexpr uint8_t kMagicCookie[4] = {0x63, 0x82, 0x53, 0x63};
constexpr uint8_t kBootRequest = 1;
constexpr uint8_t kBootReply = 2;

uint8_t byteAt(std::string_view b, size_t i) { return static_cast<uint8_t>(b[i]); }

std::string dotted(std::string_view b) {
  return fmt::format("{}.{}.{}.{}", byteAt(b, 0), byteAt(b, 1), byteAt(b, 2), byteAt(b, 3));
}

// Calls `visit(code, value)` for each complete option until the end option or the data's end.
template <class Visit>
void walkOptions(std::string_view options, Visit visit) {
  size_t i = 0;
  while (i < options.size()) {
    const uint8_t code = byteAt(options, i);
    // Code 0 is a single padding byte with no length byte after it.
    if (code == 0) {
      ++i;
      continue;
    }
    // A code with no length byte after it also ends the walk.
    if (code == 255 || i + 1 >= options.size()) return;
    const size_t length = byteAt(options, i + 1);
    // Example: at i 0 with length 200 in 8 bytes, 202 exceeds 8, so the walk stops without
    // visiting anything.
    if (i + 2 + length > options.size()) return;
    visit(code, options.substr(i + 2, length));
    i += 2 + length;
  }
}

}  // namespace

std::string buildDHCPDiscover(uint32_t xid, const HardwareAddress& mac) {
  std::string d(kDHCPDiscoverSize, '\0');
  d[0] = static_cast<char>(kBootRequest);
  d[1] = 1;  // Ethernet
  d[2] = 6;  // hardware address length
  // Writes the transaction ID big-endian: 0x01020304 becomes bytes 1, 2, 3, 4 at offsets 4 to 7.
  for (int i = 0; i < 4; ++i) d[4 + i] = static_cast<char>(xid >> (24 - 8 * i));
  d[10] = static_cast<char>(0x80);  // broadcast flag
  // chaddr starts at offset 28. Its field is 16 bytes, of which only the 6 MAC bytes are written.
  for (size_t i = 0; i < mac.size(); ++i) d[28 + i] = static_cast<char>(mac[i]);
  for (int i = 0; i < 4; ++i) d[236 + i] = static_cast<char>(kMagicCookie[i]);
  const uint8_t options[] = {53, 1, 1, 55, 4, 1, 3, 6, 54, 255};
  for (size_t i = 0; i < sizeof options; ++i) d[kOptionsOffset + i] = static_cast<char>(options[i]);
  return d;
}

std::string parseDHCPServerIdentifier(std::string_view options) {
  std::string server;
  walkOptions(options, [&](uint8_t code, std::string_view value) {
    // The empty check keeps the first identifier when option 54 appears more than once.
    if (code == 54 && value.size() == 4 && server.empty()) server = dotted(value);
  });
  return server;
}

DHCPLeaseOptions parseDHCPLeaseOptions(std::string_view options) {
  DHCPLeaseOptions out;
  walkOptions(options, [&](uint8_t code, std::string_view value) {
    // Mask and server identifier take the last valid occurrence. The router takes only the first 4
    // bytes of the first router option, which may list several addresses.
    if (code == 1 && value.size() == 4) out.subnet_mask = dotted(value);
    if (code == 3 && value.size() >= 4 && out.router.empty()) out.router = dotted(value);
    if (code == 54 && value.size() == 4) out.server_id = dotted(value);
  });
  return out;
}

std::optional<std::string> dhcpReplyServer(std::string_view d, uint32_t xid,
                                           const std::string& source_ip) {
  // The size check comes first because the header and cookie checks below index up to byte 239.
  if (d.size() < kOptionsOffset || byteAt(d, 0) != kBootReply) return std::nullopt;
  for (int i = 0; i < 4; ++i) {
    if (byteAt(d, 4 + i) != static_cast<uint8_t>(xid >> (24 - 8 * i))) return std::nullopt;
    if (byteAt(d, 236 + i) != kMagicCookie[i]) return std::nullopt;
  }
  std::string server = parseDHCPServerIdentifier(d.substr(kOptionsOffset));
  // With no identifier option, the datagram's source address stands in as the server.
  return server.empty() ? source_ip : server;
}

}  // namespace corvane::checks
