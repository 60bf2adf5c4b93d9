/*
 * Tests for the DNS check: dnsResult is checked on a name from the hosts file, on an empty host
 * and under a cancelled context, and DNS::Run is checked for skipping IP literals and hosts
 * already looked up. The one test that needs a real unresolvable name skips itself unless it runs
 * inside an isolated network namespace. Each test reads the Result fields and the Evidence keys
 * that a report relies on.
 */
#include "checks/dns.h"

#include <gtest/gtest.h>

#include "tests/support/netns.h"

namespace corvane::checks {
namespace {

using model::Target;

// Outside an isolated namespace only names of the hosts file are looked up, so no query
// leaves the machine.
TEST(DnsTest, ResolvesThroughTheHostsFile) {
  // Label feeds only TargetLabel; Host feeds Target, the "host" evidence key and the summary.
  model::Result r = dnsResult(net::Context(), {.Label = "Local", .Host = "localhost"});
  EXPECT_EQ(r.CheckID, "dns");
  EXPECT_EQ(r.CheckName, "DNS Resolution");
  EXPECT_EQ(r.Status, "pass");
  EXPECT_EQ(r.Severity, "high");
  EXPECT_EQ(r.Target, "localhost");
  EXPECT_EQ(r.TargetLabel, "Local");
  EXPECT_EQ(r.Tags, std::vector<std::string>{"dns"});
  EXPECT_EQ(r.Evidence.at("host"), "localhost");
  const auto& addresses = r.Evidence.at("addresses");
  ASSERT_TRUE(addresses.is_array());
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
  ASSERT_TRUE(r.Evidence.at("address_count").is_number_integer());
  // address_count must equal the length of the addresses array, so the two keys always agree.
  EXPECT_EQ(r.Evidence.at("address_count").get<int64_t>(), static_cast<int64_t>(addresses.size()));
  ASSERT_TRUE(r.Evidence.at("duration_ms").is_number_integer());
  // duration_ms in the evidence is the same value as the Result's DurationMS, which the summary
  // also quotes.
  EXPECT_EQ(r.Evidence.at("duration_ms").get<int64_t>(), r.DurationMS);
  EXPECT_EQ(r.Summary, "localhost resolved to " + std::to_string(addresses.size()) +
                           " address(es) in " + std::to_string(r.DurationMS) + "ms");
}

TEST(DnsTest, EmptyHostIsLookedUpAndFails) {
  model::Result r = dnsResult(net::Context(), {.Label = "Blank", .Host = ""});
  EXPECT_EQ(r.Status, "fail");
  EXPECT_EQ(r.Target, "");
  EXPECT_EQ(r.Evidence.at("host"), "");
  // The error text has the form "lookup <host>: <resolver text>", so an empty host leaves "lookup
  // : " as its prefix.
  EXPECT_EQ(r.Evidence.at("error"), "lookup : Name or service not known");
  EXPECT_EQ(r.Summary, " did not resolve: lookup : Name or service not known");
  // A failed lookup carries only the host and error keys: no addresses, count or duration.
  EXPECT_EQ(r.Evidence.size(), 2u);
}

TEST(DnsTest, LiteralsAreSkippedAndHostsLookedUpOnce) {
  model::Args args{
      .Targets = {{.Label = "first", .Host = "localhost", .Protocol = "sip"},
                  {.Label = "v4", .Host = "127.0.0.1"},
                  {.Label = "v6", .Host = "::1"},
                  {.Label = "second", .Host = "localhost", .Protocol = "udp"}},
      .CloudTargets = {{.Label = "cloud", .Host = "localhost"},
                       {.Label = "blank", .Host = ""},
                       {.Label = "cloud-v4", .Host = "10.1.2.3"}},
  };
  auto results = DNS().Run(net::Context(), args);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].Target, "localhost");
  EXPECT_EQ(results[0].TargetLabel, "first");
  EXPECT_EQ(results[1].TargetLabel, "blank");

  // A run whose only target is an IP literal produces no result at all, not a skip result.
  EXPECT_TRUE(DNS().Run(net::Context(), {.Targets = {{.Host = "192.0.2.1"}}}).empty());
}

TEST(DnsTest, CancelledContextFails) {
  net::Canceller canceller;
  canceller.Cancel();
  model::Result r = dnsResult(canceller.context(), {.Host = "localhost"});
  EXPECT_EQ(r.Status, "fail");
  // A context cancelled before the call fails the lookup with a fixed "context canceled" text in
  // place of the resolver's own text.
  EXPECT_EQ(r.Evidence.at("error"), "lookup localhost: context canceled");
}

// Names under .invalid never exist; the lookup is left to the system resolver, whose query
// would leave the machine, so this runs only with loopback alone (run_isolated.sh).
TEST(DnsIsolatedTest, UnresolvableHostFailsWithTheResolverText) {
  // Outside the namespace the query for the .invalid name would leave the machine, so the test is
  // skipped there.
  if (!testing::InIsolatedNetwork()) GTEST_SKIP() << "needs an isolated network namespace";
  model::Args args{.Targets = {{.Label = "gone", .Host = "sbc.corvane.invalid"}},
                   .CloudTargets = {{.Label = "local", .Host = "localhost"},
                                    {.Label = "gone again", .Host = "sbc.corvane.invalid"}}};
  auto results = DNS().Run(net::Context(), args);
  // "gone again" repeats the first host exactly and is skipped, so only "gone" and "local" remain.
  ASSERT_EQ(results.size(), 2u);
  const model::Result& r = results[0];
  EXPECT_EQ(r.Status, "fail");
  EXPECT_EQ(r.TargetLabel, "gone");
  const std::string error = r.Evidence.at("error").get<std::string>();
  EXPECT_TRUE(error.starts_with("lookup sbc.corvane.invalid: ")) << error;
  // Resolvers word the failure differently, so the test checks only the prefix and that some text
  // follows it.
  EXPECT_GT(error.size(), std::string("lookup sbc.corvane.invalid: ").size());
  EXPECT_EQ(r.Summary, "sbc.corvane.invalid did not resolve: " + error);
  EXPECT_EQ(results[1].Status, "pass");
}

}  // namespace
}  // namespace corvane::checks
