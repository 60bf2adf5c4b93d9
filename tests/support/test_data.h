// The committed test data files (tests/data), found through a path compiled into the test
// support library, so a test program runs the same from ctest, a debugger or a shell.
#pragma once

#include <string>
#include <string_view>

namespace corvane::testing {

/// The path of `name` in the source tree's tests/data directory.
std::string TestDataPath(std::string_view name);

}  // namespace corvane::testing
