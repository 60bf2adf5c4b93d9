// libFuzzer target: The output of `arp -a` and the text of /proc/net/arp.
#include "checks/arp_table.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)corvane::checks::parseARPOutput(text);
  (void)corvane::checks::parseProcNetARP(text);
  return 0;
}
