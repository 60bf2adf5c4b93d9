// libFuzzer target: A dhcpcd lease file (the stored DHCP reply).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "checks/dhcp_leases.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)corvane::checks::parseDhcpcdLease(text, "eth0");
  return 0;
}
