// libFuzzer target: A STUN server's answer to a Binding request.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "checks/stun_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)corvane::checks::parseSTUNMappedAddress(text);
  return 0;
}
