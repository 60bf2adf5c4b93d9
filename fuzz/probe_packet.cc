// libFuzzer target: DecodePacket on arbitrary datagrams: never reads past the input, and a decoded
// packet encodes back to the same 13 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "probeproto/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto p = corvane::probeproto::DecodePacket(std::span(data, size));
  if (!p) {
    if (size >= corvane::probeproto::kPacketSize) std::abort();
    return 0;
  }
  uint8_t again[corvane::probeproto::kPacketSize];
  corvane::probeproto::EncodePacketAt(again, p->type, p->seq, p->sent_unix_ns);
  if (std::memcmp(again, data, sizeof again) != 0) std::abort();
  return 0;
}
