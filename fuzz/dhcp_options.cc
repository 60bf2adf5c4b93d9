// libFuzzer target: The options area of a DHCP reply, and a whole reply to a known transaction.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "checks/dhcp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)corvane::checks::parseDHCPServerIdentifier(text);
  (void)corvane::checks::parseDHCPLeaseOptions(text);
  (void)corvane::checks::dhcpReplyServer(text, 0x01020304, "10.0.0.1");
  return 0;
}
