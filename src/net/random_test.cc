/*
 * Checks that CryptoRandomHex gives two lower-case hex digits per byte, fresh values per call, and
 * an empty string for zero.
 */
#include "net/random.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::net {
namespace {

TEST(CryptoRandomTest, HexIsFreshLowerHexOfTwoDigitsPerByte) {
  const std::string a = CryptoRandomHex(16);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, CryptoRandomHex(16));
  EXPECT_EQ(CryptoRandomHex(0), "");
}

}  // namespace
}  // namespace corvane::net
