// libFuzzer target: A stored scan file: whatever reads must write and read back to the same record,
// and writing that record again must give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane::model;
  auto scan = ReadScanResult(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!scan) return 0;
  const std::string text = WriteScanResult(*scan, 2);
  auto again = ReadScanResult(text);
  if (!again) std::abort();  // what we wrote, we must read
  if (WriteScanResult(*again, 2) != text) std::abort();
  return 0;
}
