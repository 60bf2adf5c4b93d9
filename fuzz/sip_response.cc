// libFuzzer target: the SIP response reader, as one datagram and as a TCP stream that arrives
// in pieces. Whatever the bytes, it returns a value or an error and reads within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "checks/sip_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)checks::parseSIPResponseBytes(input);

  // The first byte sets the size of each read, the rest is the stream.
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  std::string_view rest = input.substr(1);
  size_t handed = 0;
  checks::SIPLineReader reader([&](std::span<char> buf) -> Expected<size_t> {
    const size_t n = std::min({buf.size(), piece, rest.size()});
    std::copy_n(rest.data(), n, buf.data());
    rest.remove_prefix(n);
    handed += n;
    return n;
  });
  (void)checks::readSIPResponseFromReader(reader);
  if (handed > checks::kMaxSIPResponseBytes) std::abort();
  return 0;
}
