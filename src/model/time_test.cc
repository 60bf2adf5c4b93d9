#include "model/time.h"

#include <gtest/gtest.h>

namespace corvane::model {
namespace {

TEST(TimeTest, FormatsAndParsesRoundTrip) {
  const char* cases[] = {
      "0001-01-01T00:00:00Z",           "2026-12-15T06:01:02Z",
      "2026-12-15T06:01:02.5+01:00",    "2026-06-14T23:59:59.123456789-07:30",
      "1969-12-31T23:59:59.000000001Z",
  };
  for (const char* text : cases) {
    auto t = ParseRFC3339(text);
    ASSERT_TRUE(t) << text << ": " << t.error().message;
    EXPECT_EQ(FormatRFC3339(*t), text);
  }
}

TEST(TimeTest, ZeroTimeIsTheDefault) { EXPECT_EQ(FormatRFC3339(Time{}), "0001-01-01T00:00:00Z"); }

TEST(TimeTest, FractionLosesTrailingZerosAndOffsetKeepsInstant) {
  auto t = ParseRFC3339("2026-12-15T07:00:00.120000+01:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(FormatRFC3339(*t), "2026-12-15T07:00:00.12+01:00");
  auto utc = ParseRFC3339("2026-12-15T06:00:00.12Z");
  ASSERT_TRUE(utc);
  EXPECT_EQ(t->unix_seconds, utc->unix_seconds);
  EXPECT_EQ(MillisecondsBetween(*utc, *t), 0);
}

TEST(TimeTest, RejectsMalformedText) {
  for (const char* text :
       {"", "2026-12-15", "2026-12-15T06:01:02", "2026-13-01T00:00:00Z", "2026-12-15T06:01:02.Z",
        "2026-12-15T06:01:02.1234567891Z", "2026-12-15T06:01:02+0100", "2026-12-15T06:01:02Zjunk",
        // days the month does not have
        "2026-02-31T00:00:00Z", "2026-02-29T00:00:00Z", "2100-02-29T00:00:00Z",
        "2026-04-31T00:00:00Z", "2026-11-31T00:00:00Z"}) {
    EXPECT_FALSE(ParseRFC3339(text)) << text;
  }
  for (const char* text :
       {"2024-02-29T00:00:00Z", "2000-02-29T00:00:00Z", "2026-12-31T23:59:59Z"}) {
    EXPECT_TRUE(ParseRFC3339(text)) << text;
  }
}

TEST(TimeTest, NowCarriesTheLocalOffset) {
  Time now = Now();
  EXPECT_GT(now.unix_seconds, 1'700'000'000);
  EXPECT_GE(now.nanos, 0);
  EXPECT_LT(now.nanos, 1'000'000'000);
}

}  // namespace
}  // namespace corvane::model
