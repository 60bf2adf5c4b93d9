// The scan ID rule: "crv_" followed by 8 to 50 lower-case hexadecimal digits. The store names
// files after scan IDs, so only names that pass this rule may reach the file system; it
// admits no separator, dot or other character that could leave the scans directory.
#pragma once

#include <string_view>

namespace corvane::store {

/// True when `id` is "crv_" followed by 8 to 50 digits from 0-9 and a-f.
bool ValidScanID(std::string_view id);

}  // namespace corvane::store
