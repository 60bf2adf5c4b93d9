/*
 * Joins the compiled-in data directory and name with a slash.
 */
#include "tests/support/test_data.h"

namespace corvane::testing {

std::string TestDataPath(std::string_view name) {
  return std::string(CORVANE_TEST_DATA_DIR) + "/" + std::string(name);
}

}  // namespace corvane::testing
