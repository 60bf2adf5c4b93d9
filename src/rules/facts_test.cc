/*
 * Tests the fact table end to end. It checks context facts, per-result facts in input order with
 * blank-ID results dropped, and the appendFact and updateNumericAggregate building blocks on their
 * own. Those include their skip rules for empty paths, null, blank text and non-finite numbers.
 */
#include "rules/facts.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/results.h"

namespace corvane::rules {
namespace {

using testing::MakeResult;

using model::Value;

TEST(FactsTest, ContextFacts) {
  model::ScanContext ctx;
  ctx.Metadata = {{"mode", "standard"},
                  {"platform", "linux"},
                  {"template_name", "bv"},
                  {"template_version", "3"},
                  {"hostname", "pc1"}};
  ctx.Advanced = true;
  ctx.Targets = std::vector<model::Target>{
      {.Label = "SBC",
       .Host = "sbc.example",
       .Port = 5060,
       .Protocol = "SIP",
       .Tags = {"SBC", "Voice"}},
      {.Label = "", .Host = "10.0.0.1", .Protocol = "TCP"},
  };
  ctx.CloudTargets = {{.Label = "Prov", .Host = "prov.example", .Port = 443, .Protocol = "HTTPS"}};
  ctx.DeviceList = {{.IP = "10.0.0.9", .Vendor = "Poly", .DeviceType = "voip_phone"}};

  // With no results, no result.* fact exists at all, which the last check confirms.
  DiagnosticFactTable f = DiagnosticFacts({}, ctx);
  EXPECT_EQ(f.at("metadata.hostname"), "pc1");
  EXPECT_EQ(f.at("scanner.mode"), "standard");
  EXPECT_EQ(f.at("scanner.platform"), "linux");
  EXPECT_EQ(f.at("template.name"), "bv");
  EXPECT_EQ(f.at("template.version"), "3");
  EXPECT_EQ(f.at("scanner.advanced"), true);
  // target.count is a single integer, not a list, because it is set once by assignment.
  EXPECT_EQ(f.at("target.count"), 2);
  EXPECT_EQ(f.at("target.hosts"), Value::array({"sbc.example", "10.0.0.1"}));
  EXPECT_EQ(f.at("target.labels"), Value::array({"SBC"}));  // a blank label is not appended
  EXPECT_EQ(f.at("target.protocols"), Value::array({"sip", "tcp"}));
  EXPECT_EQ(f.at("target.tags"), Value::array({"sbc", "voice"}));
  EXPECT_EQ(f.at("cloud_target.count"), 1);
  EXPECT_EQ(f.at("cloud_target.protocols"), Value::array({"https"}));
  EXPECT_EQ(f.at("device.count"), 1);
  EXPECT_EQ(f.at("device.types"), Value::array({"voip_phone"}));
  EXPECT_FALSE(f.contains("result.check_ids"));
}

TEST(FactsTest, ResultFactsInResultOrder) {
  model::Result a = MakeResult(" latency ", "Warn", {{"jitter_ms", 24.5}, {"method", "tcp"}});
  a.Target = "h:1";
  a.Summary = "slow";
  a.DurationMS = 300;
  a.Tags = {"Latency", "QoS"};
  model::Result b =
      MakeResult("latency", "pass", {{"jitter_ms", "31"}, {"addresses", Value::array({"x", "y"})}});
  b.DurationMS = 100;
  model::Result blank_id = MakeResult("  ", "fail", {{"jitter_ms", 99}});
  model::Result skip = MakeResult("dns", "skip");

  // The default context adds only counts and the advanced flag, so every result fact here comes
  // from the four results.
  DiagnosticFactTable f = DiagnosticFacts({a, b, blank_id, skip}, {});
  // blank_id is absent throughout. skip's "dns" appears here but not among the issue IDs.
  EXPECT_EQ(f.at("result.check_ids"), Value::array({"latency", "latency", "dns"}));
  EXPECT_EQ(f.at("result.issue_check_ids"), Value::array({"latency"}));
  EXPECT_EQ(f.at("result.latency.statuses"), Value::array({"warn", "pass"}));
  EXPECT_EQ(f.at("result.latency.targets"), Value::array({"h:1"}));
  EXPECT_EQ(f.at("result.latency.summaries"), Value::array({"slow"}));
  // Durations are kept as the given integers in the list, while the min and max are stored as
  // doubles.
  EXPECT_EQ(f.at("result.latency.durations_ms"), Value::array({300, 100}));
  EXPECT_EQ(f.at("result.latency.duration_ms.min"), 100.0);
  EXPECT_EQ(f.at("result.latency.duration_ms.max"), 300.0);
  EXPECT_EQ(f.at("result.latency.tags"), Value::array({"latency", "qos"}));
  EXPECT_EQ(f.at("result.latency.evidence.jitter_ms"), Value::array({24.5, "31"}));
  // Both 24.5 and the text "31" feed the aggregate. The blank-ID result's 99 would be the max if
  // it were counted.
  EXPECT_EQ(f.at("result.latency.evidence.jitter_ms.min"), 24.5);
  EXPECT_EQ(f.at("result.latency.evidence.jitter_ms.max"), 31.0);  // numeric text counts
  // "tcp" does not read as a number, so no aggregate slot is made for method.
  EXPECT_FALSE(f.contains("result.latency.evidence.method.max"));
  // A list value is one element, never spread.
  EXPECT_EQ(f.at("result.latency.evidence.addresses"), Value::array({Value::array({"x", "y"})}));
  EXPECT_EQ(f.at("result.dns.statuses"), Value::array({"skip"}));
  EXPECT_FALSE(f.contains("result..statuses"));
}

TEST(FactsTest, AppendAndAggregateBuildingBlocks) {
  DiagnosticFactTable f;
  // Assigning directly leaves a single value, which appendFact then turns into a list.
  f["single"] = "first";
  appendFact(f, "single", "second");
  EXPECT_EQ(f.at("single"), Value::array({"first", "second"}));
  appendFact(f, "", "x");
  appendFact(f, "none", Value());
  appendFact(f, "none", "  \t");
  EXPECT_FALSE(f.contains(""));
  EXPECT_FALSE(f.contains("none"));
  appendFact(f, "kept", " padded ");
  EXPECT_EQ(f.at("kept"), Value::array({" padded "}));

  // In sequence, 3 fills both slots, NaN and infinity are ignored, and -2 replaces only the min.
  updateNumericAggregate(f, "n", 3);
  updateNumericAggregate(f, "n", std::nan(""));
  updateNumericAggregate(f, "n", INFINITY);
  updateNumericAggregate(f, "n", -2);
  EXPECT_EQ(f.at("n.min"), -2.0);
  EXPECT_EQ(f.at("n.max"), 3.0);

  EXPECT_EQ(factValues(Value::array({1, 2})), (std::vector<Value>{1, 2}));
  EXPECT_EQ(factValues(Value("x")), (std::vector<Value>{"x"}));
}

}  // namespace
}  // namespace corvane::rules
