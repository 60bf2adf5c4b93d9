/*
 * Tests evaluation end to end, mostly with the built-in packs. It covers the findings for a SIP
 * ALG result over UDP, the order of observed values, one finding per pack and rule ID, and empty
 * output with no packs or no results.
 */
#include "rules/evaluation.h"

#include <gtest/gtest.h>

#include "rules/builtin_packs.h"
#include "tests/support/results.h"

namespace corvane::rules {
namespace {

using testing::MakeResult;

using model::Value;

// Collecting IDs lets the whole ordered list be compared at once.
std::vector<std::string> IDs(const std::vector<model::Finding>& findings) {
  std::vector<std::string> out;
  for (const model::Finding& f : findings) out.push_back(f.ID);
  return out;
}

// A warn result with alg_suspected over UDP meets two built-in rules. The finding IDs join the
// scan ID, "rulepack", the pack ID and the rule ID.
TEST(EvaluationTest, SIPALGOverUDPGivesBothFindingsInOrder) {
  auto findings = EvaluateDiagnosticRulePacks(
      "crv_1", BuiltinDiagnosticRulePacks(),
      {MakeResult("sip_options", "warn", {{"alg_suspected", true}, {"protocol", "udp"}})}, {});
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].ID, "crv_1::rulepack::voip-core-diagnostics::sip_alg_via_rewrite");
  EXPECT_EQ(findings[0].Severity, "warning");
  EXPECT_EQ(findings[0].Status, "warn");
  EXPECT_EQ(findings[0].Tags, (std::vector<std::string>{"diagnostic_signature", "misconfiguration",
                                                        "nat", "passive", "sip", "sip_alg"}));
  EXPECT_EQ(findings[1].ID, "crv_1::rulepack::voip-core-diagnostics::sip_alg_udp_confirmed");
  EXPECT_EQ(findings[1].Severity, "critical");
  EXPECT_EQ(findings[1].Status, "fail");
}

// With protocol tcp on both results, only the via_rewrite rule holds.
TEST(EvaluationTest, ObservedValuesFollowResultOrder) {
  auto findings = EvaluateDiagnosticRulePacks(
      "s", BuiltinDiagnosticRulePacks(),
      {MakeResult("sip_options", "pass", {{"alg_suspected", false}, {"protocol", "tcp"}}),
       MakeResult("sip_options", "warn", {{"alg_suspected", true}, {"protocol", "tcp"}})},
      {});
  ASSERT_EQ(IDs(findings),
            std::vector<std::string>{"s::rulepack::voip-core-diagnostics::sip_alg_via_rewrite"});
  const Value& matched = findings[0].Evidence.at("matched_conditions");
  // Observed values follow result order: false from the first result, then true from the second.
  EXPECT_EQ(matched[0]["observed"], Value::array({false, true}));
  EXPECT_EQ(matched[0]["value"], true);
  EXPECT_EQ(matched[0]["operator"], "==");
}

TEST(EvaluationTest, OneFindingPerPackAndRuleID) {
  auto rule = [](std::string id, std::string field, std::string name) {
    return DiagnosticRule{.ID = std::move(id),
                          .Name = std::move(name),
                          .Conditions = {{std::move(field), "exists", Value()}}};
  };
  // Packs "p", "p" and "q" share rule IDs, which exercises key collisions within and across packs.
  DiagnosticRulePack builtin{
      .ID = "p",
      .Name = "built in",
      .Rules = {rule("r", "result.c.evidence.a", "first"),
                rule("r", "result.c.evidence.a", "repeat"), rule("late", "missing", "never")}};
  DiagnosticRulePack same_id{.ID = "p",
                             .Name = "configured",
                             .Rules = {rule("r", "result.c.evidence.a", "configured copy"),
                                       rule("late", "result.c.evidence.a", "configured late")}};
  DiagnosticRulePack other{
      .ID = "q", .Name = "other", .Rules = {rule("r", "result.c.evidence.a", "other pack")}};

  model::ScanContext ctx;
  ctx.Metadata = {{"x", "1"}};
  // Key p::r fires on "first", and its repeat and the configured copy are skipped. p::late fails
  // at first because "missing" is absent, then fires as "configured late". q::r is a separate key.
  auto findings = EvaluateDiagnosticRulePacks("s", {builtin, same_id, other},
                                              {MakeResult("c", "pass", {{"a", 1}})}, ctx);
  std::vector<std::string> titles;
  for (const auto& f : findings) titles.push_back(f.Title);
  // The built-in occurrence wins; a key whose first occurrence did not hold is still open.
  EXPECT_EQ(titles, (std::vector<std::string>{"first", "configured late", "other pack"}));
  // The evidence names the pack whose occurrence produced the finding.
  EXPECT_TRUE(findings[0].Evidence.at("rule_pack_name") == "built in");
}

TEST(EvaluationTest, NoPacksOrNoMatchGivesNothing) {
  EXPECT_TRUE(EvaluateDiagnosticRulePacks("s", {}, {MakeResult("dns", "fail")}, {}).empty());
  // With no results, no built-in rule holds, so nothing is returned.
  EXPECT_TRUE(EvaluateDiagnosticRulePacks("s", BuiltinDiagnosticRulePacks(), {}, {}).empty());
}

}  // namespace
}  // namespace corvane::rules
