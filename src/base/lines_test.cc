/*
 * Tests SplitLines on a table of inputs, including empty text, trailing newlines and CRLF, and
 * checks that the returned views point into the original string.
 */
#include "base/lines.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

TEST(SplitLinesTest, SplitsAtEachNewline) {
  using Lines = std::vector<std::string_view>;
  struct Case {
    std::string_view text;
    Lines want;
  } cases[] = {
      {"", {""}},
      {"one", {"one"}},
      {"one\ntwo", {"one", "two"}},
      {"one\ntwo\n", {"one", "two", ""}},
      {"\n\n", {"", "", ""}},
      {"dos\r\nline\r\n", {"dos\r", "line\r", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitLines(c.text), c.want) << c.text;
}

TEST(SplitLinesTest, LinesPointIntoTheText) {
  const std::string text = "a\nbc";
  const auto lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 2u);
  // Offset 2 is just past "a\n", so the second view starts inside text itself, not in a copy.
  EXPECT_EQ(lines[1].data(), text.data() + 2);
}

}  // namespace
}  // namespace corvane
