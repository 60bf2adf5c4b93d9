// libFuzzer target: the SNTP answer reader and the time conversions applied to what it reads.
#include <cstddef>
#include <cstdint>
#include <span>

#include "checks/sntp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane::checks;
  auto answer = readSNTPAnswer(std::span(data, size));
  if (!answer) return 0;
  const int64_t t3 = sntpTransmitUnixNanos(*answer);
  (void)sntpOffsetMillis(t3 - 1'000'000, t3, t3 + 1'000'000);
  return 0;
}
