// Double-quoted text with backslash escapes, as the messages show user-supplied names
// (`load template "nope": ...`), and text made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

/// `text` in double quotes; quotes, backslashes and control characters are escaped
/// (\", \\, \n, \t, \r, \xNN), other bytes are kept as they are.
std::string Quote(std::string_view text);

/// `text` made safe to print to a terminal: control characters (C0, DEL, and the C1 range
/// U+0080-U+009F in UTF-8) as \xNN or \u00NN, so text from a file or a peer cannot move the
/// cursor, clear the screen or set the window title. With `keep_newlines`, newlines and tabs
/// stay (for multi-line advice). Other bytes are kept as they are.
std::string Printable(std::string_view text, bool keep_newlines = false);

}  // namespace corvane
