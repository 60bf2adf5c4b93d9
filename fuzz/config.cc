// libFuzzer target: A configuration file ("config.yaml" or one named with -c).
#include "config/config.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> warnings;
  (void)corvane::config::Parse(std::string_view(reinterpret_cast<const char*>(data), size),
                               &warnings);
  return 0;
}
