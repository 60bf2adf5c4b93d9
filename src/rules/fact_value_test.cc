/*
 * Table-driven tests of number reading, text forms and equality. They cover the edge cases each
 * function promises: partial or empty texts, range limits, NaN and infinities, nested lists and
 * maps, and comparisons across kinds.
 */
#include "rules/fact_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::rules {
namespace {

using model::Value;

// The unsigned-maximum row passes because both the integer and the expected literal round to the
// same double, 2^64.
TEST(FactValueTest, NumberReading) {
  struct Case {
    Value v;
    std::optional<double> want;
  } cases[] = {
      {Value(5), 5.0},
      {Value(-7), -7.0},
      {Value(uint64_t{18446744073709551615u}), 18446744073709551615.0},
      {Value(2.5), 2.5},
      {Value("20"), 20.0},
      {Value(" 20"), std::nullopt},  // must read in full
      {Value("+1.5e3"), 1500.0},
      {Value("-.5"), -0.5},
      {Value("5."), 5.0},
      {Value("1e400"), std::nullopt},  // beyond the double range
      {Value("1e-400"), 0.0},          // below it reads as zero
      {Value("0x10"), std::nullopt},
      {Value("1_000"), std::nullopt},
      {Value("e5"), std::nullopt},
      {Value("."), std::nullopt},
      {Value("high"), std::nullopt},
      {Value(""), std::nullopt},
      {Value(true), std::nullopt},
      {Value::array({1}), std::nullopt},
      {Value(), std::nullopt},
  };
  // The value's JSON dump goes into each failure message, so a failing row names its input.
  for (const Case& c : cases) EXPECT_EQ(numberValue(c.v), c.want) << c.v.dump();
  EXPECT_EQ(numberValue(Value("-Infinity")), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(numberValue(Value("inf")), std::numeric_limits<double>::infinity());
  // This is asserted first so the dereference on the next line never touches an empty optional.
  // NaN is checked with isnan because it never equals itself.
  ASSERT_TRUE(numberValue(Value("NaN")));
  EXPECT_TRUE(std::isnan(*numberValue(Value("nan"))));
}

TEST(FactValueTest, TextForms) {
  struct Case {
    Value v;
    std::string want;
  } cases[] = {
      {Value("as is "), "as is "},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(42), "42"},
      {Value(-42), "-42"},
      {Value(20.0), "20"},
      {Value(2.5), "2.5"},
      {Value(0.1), "0.1"},
      {Value(123456.0), "123456"},
      {Value(1e6), "1e+06"},
      {Value(1234567.0), "1.234567e+06"},
      {Value(0.0001), "0.0001"},
      {Value(0.000025), "2.5e-05"},
      {Value(1e21), "1e+21"},
      {Value(1e100), "1e+100"},
      {Value(-0.0), "-0"},
      {Value(std::numeric_limits<double>::infinity()), "+Inf"},
      {Value(-std::numeric_limits<double>::infinity()), "-Inf"},
      {Value(std::nan("")), "NaN"},
      {Value(), "<nil>"},
      {Value::array({"a", "b"}), "[a b]"},
      {Value::array(), "[]"},
      {Value::array({1, Value::array({true, nullptr})}), "[1 [true <nil>]]"},
      {Value{{"b", 2}, {"a", "x y"}}, "map[a:x y b:2]"},
  };
  for (const Case& c : cases) EXPECT_EQ(valueText(c.v), c.want) << c.v.dump();
}

// The rows cover each branch of equalsComparand in turn: numeric, boolean, then folded text.
TEST(FactValueTest, Equality) {
  struct Case {
    Value a, b;
    bool want;
  } cases[] = {
      {Value(5), Value(5.0), true},
      {Value("5"), Value(5.0), true},  // a numeric text is a number
      {Value("5.0"), Value("5"), true},
      {Value(5), Value(6), false},
      {Value(true), Value(true), true},
      {Value(true), Value(false), false},
      {Value("TRUE"), Value(true), true},  // text form, any case
      {Value("yes"), Value(true), false},
      {Value("Fail"), Value("fail"), true},
      {Value("ÉCHEC"), Value("échec"), true},
      {Value(1), Value(true), false},  // neither both numbers nor both booleans: "1" vs "true"
      {Value(), Value("<NIL>"), true},
      {Value::array({"a", "b"}), Value("[A B]"), true},
      {Value("NaN"), Value("NaN"), false},  // numbers, and NaN equals nothing
  };
  // Each pair is checked in both orders because equalsComparand treats its sides differently: only
  // the second argument of valuesEqual is prepared as a Comparand.
  for (const Case& c : cases) {
    EXPECT_EQ(valuesEqual(c.a, c.b), c.want) << c.a.dump() << " vs " << c.b.dump();
    EXPECT_EQ(valuesEqual(c.b, c.a), c.want) << c.b.dump() << " vs " << c.a.dump();
  }
}

}  // namespace
}  // namespace corvane::rules
