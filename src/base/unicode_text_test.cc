/*
 * Table tests for ToLower and EqualFold plus direct TrimSpace checks, covering accented and Greek
 * letters, one-to-one mappings, the Kelvin sign and long s, invalid bytes and Unicode spaces.
 */
#include "base/unicode_text.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(UnicodeTextTest, ToLower) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"FAIL", "fail"},
      {"Phone-System", "phone-system"},
      {"ÄÖÜ ÉCOLE", "äöü école"},
      {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},  // simple mapping: no final-sigma rule
      {"İ", "i"},              // one character to one character
      {"K", "k"},              // Kelvin sign
      {"bad\xff"
       "byte",
       "bad\xff"
       "byte"},  // invalid UTF-8 kept as it is
  };
  for (const Case& c : cases) EXPECT_EQ(ToLower(c.in), c.want) << c.in;
}

TEST(UnicodeTextTest, EqualFold) {
  struct Case {
    std::string a, b;
    bool want;
  } cases[] = {
      {"TRUE", "true", true},
      {"Fail", "fail", true},
      {"k", "K", true},
      {"ſ", "S", true},
      {"Straße", "STRASSE", false},
      {"ÉCOLE", "école", true},
      {"abc", "abcd", false},
      {"", "", true},
      {"\xff", "\xfe", false},
      {"\xff", "\xff", true},
      {"a", "b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EqualFold(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(UnicodeTextTest, TrimSpace) {
  EXPECT_EQ(TrimSpace("  a b \t\n"), "a b");
  // Leading no-break and ideographic spaces and a trailing em space are all removed.
  EXPECT_EQ(TrimSpace("\u00a0\u3000x\u2003"), "x");
  EXPECT_EQ(TrimSpace(" \t "), "");
  // A lone two-byte letter checks that trimming from the back lands on the character's start and
  // keeps it whole.
  EXPECT_EQ(TrimSpace("é"), "é");
  EXPECT_TRUE(IsBlank("\u00a0 "));
  EXPECT_FALSE(IsBlank(" x "));
}

}  // namespace
}  // namespace corvane
