// libFuzzer target: The rule engine's reading of a text as a number, and its text form of values.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rules/fact_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  const model::Value text(std::string(reinterpret_cast<const char*>(data), size));
  std::optional<double> n = rules::numberValue(text);
  (void)rules::valueText(text);
  if (n && !std::isnan(*n)) {
    // A number's own text form reads back as the same number.
    const model::Value number(*n);
    std::optional<double> back = rules::numberValue(model::Value(rules::valueText(number)));
    if (!back || *back != *n) std::abort();
    if (!rules::valuesEqual(text, number)) std::abort();
  }
  return 0;
}
