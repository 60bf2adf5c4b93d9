/*
 * Implements the scan ID check as three tests in order: the prefix, then the length of the rest,
 * then each remaining character.
 */
#include "store/scan_id.h"

#include <algorithm>

namespace corvane::store {

bool ValidScanID(std::string_view id) {
  constexpr std::string_view kPrefix = "crv_";
  if (!id.starts_with(kPrefix)) return false;
  std::string_view digits = id.substr(kPrefix.size());
  // For example, "crv_1234abc" leaves 7 digits and fails here.
  if (digits.size() < 8 || digits.size() > 50) return false;
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace corvane::store
