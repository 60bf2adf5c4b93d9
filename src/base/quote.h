// Double-quoted text with backslash escapes, as the messages show user-supplied names
// (`load template "nope": ...`).
#pragma once

#include <string>
#include <string_view>

namespace corvane {

/// `text` in double quotes; quotes, backslashes and control characters are escaped
/// (\", \\, \n, \t, \r, \xNN), other bytes are kept as they are.
std::string Quote(std::string_view text);

}  // namespace corvane
