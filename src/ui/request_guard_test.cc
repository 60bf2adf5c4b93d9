/*
 * Checks RequestGuard against a table of requests, each paired with the exact refusal reason it
 * must get, or none when it must pass. A second test checks that NewSessionToken returns two
 * different 64-character lowercase hex tokens. Absent headers in the table become null pointers,
 * the form in which the server hands missing headers to the guard.
 */
#include "ui/request_guard.h"

#include <gtest/gtest.h>

#include <optional>

namespace corvane::ui {
namespace {

// 64 hex characters, the shape NewSessionToken produces, so the paths built from it look like real
// session paths.
constexpr char kToken[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(RequestGuardTest, AllowsOnlyThePagesOwnRequests) {
  // Both Host values carry the port; the "LOCALHOST:8123" case relies on the guard comparing them
  // without regard to case.
  const RequestGuard guard(kToken, {"127.0.0.1:8123", "localhost:8123"});
  const std::string base = guard.BasePath();
  struct Case {
    const char* what;
    std::string method, path;
    std::optional<std::string> host, origin, type;
    // Matching the reason exactly also pins which check fires first, since Check stops at the
    // first failure.
    std::string reason;  // empty: allowed
  };
  const std::optional<std::string> none;
  const std::string json = "application/json";
  const std::string self = "http://127.0.0.1:8123";
  const Case cases[] = {
      {"page", "GET", base, "127.0.0.1:8123", none, none, ""},
      {"asset by localhost", "GET", base + "app.js", "LOCALHOST:8123", none, none, ""},
      {"call", "POST", base + "api/Scan", "127.0.0.1:8123", self, json, ""},
      {"no token", "GET", "/", "127.0.0.1:8123", none, none, "missing session token"},
      {"wrong token", "GET", "/s/" + std::string(64, '0') + "/", "127.0.0.1:8123", none, none,
       "wrong session token"},
      {"token prefix", "GET", "/s/0123/", "127.0.0.1:8123", none, none, "wrong session token"},
      {"token without slash", "GET", "/s/" + std::string(kToken), "127.0.0.1:8123", none, none,
       "wrong session token"},
      {"no Host", "GET", base, none, none, none, "unknown Host"},
      {"rebinding", "GET", base, "evil.example:8123", none, none, "unknown Host"},
      {"other port", "GET", base, "127.0.0.1:9999", none, none, "unknown Host"},
      {"foreign Origin", "POST", base + "api/Scan", "127.0.0.1:8123", "http://evil.example", json,
       "foreign Origin"},
      {"Origin of another port", "GET", base, "127.0.0.1:8123", "http://127.0.0.1:9999", none,
       "foreign Origin"},
      {"null Origin", "POST", base + "api/Scan", "127.0.0.1:8123", "null", json, "foreign Origin"},
      {"https Origin", "POST", base + "api/Scan", "127.0.0.1:8123", "https://127.0.0.1:8123", json,
       "foreign Origin"},
      {"call without Origin", "POST", base + "api/Scan", "127.0.0.1:8123", none, json,
       "call without Origin"},
      {"form post", "POST", base + "api/Scan", "127.0.0.1:8123", self,
       "application/x-www-form-urlencoded", "call without a JSON body"},
      {"other method", "DELETE", base, "127.0.0.1:8123", none, none, "method not allowed"},
  };
  for (const Case& c : cases) {
    // The pointers refer into the optionals of `c`, which live for the whole iteration; the guard
    // reads them only during Check.
    GuardRequest r{c.method, c.path, c.host ? &*c.host : nullptr, c.origin ? &*c.origin : nullptr,
                   c.type ? &*c.type : nullptr};
    GuardVerdict v = guard.Check(r);
    // Streaming `c.what` names the failing row in the test output.
    EXPECT_EQ(v.allowed, c.reason.empty()) << c.what;
    EXPECT_EQ(v.reason, c.reason) << c.what;
  }
  std::string host = "127.0.0.1:8123";
  // Only Host is given; origin and content_type stay null, and a GET needs neither. rest is what
  // follows "/s/<token>/".
  EXPECT_EQ(guard.Check({"GET", base + "style.css", &host}).rest, "style.css");
}

TEST(RequestGuardTest, TokensAreFreshAndLong) {
  auto a = NewSessionToken();
  auto b = NewSessionToken();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  // Two equal tokens from independent 32-byte draws would point to a fixed or broken random
  // source.
  EXPECT_NE(*a, *b);
  // Only lowercase digits are allowed, matching the "{:02x}" format.
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace corvane::ui
