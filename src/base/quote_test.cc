/*
 * Table tests for Quote and Printable: Quote's escapes and its passing of UTF-8 through,
 * Printable's hex escaping of terminal controls, the keep_newlines switch and the C1 handling.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(QuoteTest, EscapesLikeGo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"nope", "\"nope\""},
      {"", "\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"c:\\x", "\"c:\\\\x\""},
      {"l1\nl2\t", "\"l1\\nl2\\t\""},
      {std::string("\x01", 1), "\"\\x01\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

// The cases include a clear-screen and a title-setting escape sequence, a C1 CSI encoded as c2 9b
// beside a kept no-break space (c2 a0), and a truncated c2 at the end.
TEST(PrintableTest, EscapesEveryTerminalControl) {
  struct Case {
    std::string_view text;
    bool keep_newlines;
    std::string want;
  } cases[] = {
      {"\x1b[2Jname", false, "\\x1b[2Jname"},
      {"a\rb\x07"
       "c\x7f",
       false, "a\\x0db\\x07c\\x7f"},
      {"line 1\nline\t2", false, "line 1\\x0aline\\x092"},
      {"line 1\nline\t2\x1b]0;t\x07", true, "line 1\nline\t2\\x1b]0;t\\x07"},
      {"\xc2\x9b"
       "2J \xc2\xa0 caf\xc3\xa9 \"q\"",
       false, "\\u009b2J \xc2\xa0 caf\xc3\xa9 \"q\""},
      {"\xc2", false, "\xc2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.text, c.keep_newlines), c.want) << c.text;
}

}  // namespace
}  // namespace corvane
