// Unicode-aware text helpers for rule evaluation and identifiers: lower case, case-insensitive
// equality and trimming as users expect them for non-ASCII texts too (tags, vendor names).
//
// Texts are UTF-8. A byte that does not start a valid UTF-8 sequence is treated as a character
// of its own that has no case and is equal only to the same byte.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

/// Every character replaced by its simple lower-case mapping (one character to one character,
/// e.g. "Ä" to "ä", "İ" to "i").
std::string ToLower(std::string_view text);

/// Equal under Unicode simple case folding: "TRUE" equals "true", "Straße" equals "STRASSE"
/// only where single characters fold ("ß" does not become "ss"), "K" (Kelvin sign) equals "k".
bool EqualFold(std::string_view a, std::string_view b);

/// `text` without leading and trailing white space (ASCII blanks and the Unicode spaces such as
/// U+00A0 and U+3000).
std::string_view TrimSpace(std::string_view text);

/// True when `text` is empty after TrimSpace.
inline bool IsBlank(std::string_view text) { return TrimSpace(text).empty(); }

}  // namespace corvane
