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

}  // namespace
}  // namespace corvane
