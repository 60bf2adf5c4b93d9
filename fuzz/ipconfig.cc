// libFuzzer target: The output of `ipconfig /all`.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "checks/dhcp_leases.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)corvane::checks::parseIpconfigAll(text);
  return 0;
}
