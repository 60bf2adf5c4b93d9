#include "model/rounding.h"

#include <gtest/gtest.h>

namespace corvane::model {
namespace {

TEST(RoundingTest, HalvesGoAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    double want;
  };
  for (const Case& c :
       {Case{1.6, 1, 1.6}, Case{12.0, 1, 12.0}, Case{2.25, 1, 2.3}, Case{-2.25, 1, -2.3},
        Case{0.05, 1, 0.1}, Case{33.3333, 1, 33.3}, Case{66.6666, 1, 66.7}, Case{0.125, 2, 0.13},
        Case{-0.004, 2, -0.0}, Case{0.0, 1, 0.0}}) {
    EXPECT_DOUBLE_EQ(RoundHalfAwayFromZero(c.value, c.decimals), c.want)
        << c.value << " to " << c.decimals;
  }
}

}  // namespace
}  // namespace corvane::model
