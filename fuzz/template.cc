// libFuzzer target: A scan template file.
#include "templates/template.h"

#include <cstdint>
#include <string_view>

// Parse is run on arbitrary bytes; only a template that parses is also passed, with fixed
// arguments, to RemediationFor.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto tmpl =
      corvane::templates::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (tmpl) (void)corvane::templates::RemediationFor(*tmpl, "tcp_port", "x");
  return 0;
}
