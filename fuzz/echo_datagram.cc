// libFuzzer target: the echo datagram readers on arbitrary datagrams: the scanner's reading and the
// responder's stricter test agree (whatever the responder echoes, the scanner reads as an echo),
// and a parsed token is a view inside the datagram.
#include "probeproto/echo_datagram.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane::probeproto;
  const std::string_view d(reinterpret_cast<const char*>(data), size);
  auto fields = ParseEchoDatagram(d);
  if (fields && (fields->token.data() < d.data() ||
                 fields->token.data() + fields->token.size() > d.data() + d.size())) {
    std::abort();
  }
  if (IsEchoableDatagram(d) && !fields) std::abort();
  return 0;
}
