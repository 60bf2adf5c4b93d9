/*
 * Tests the finding helpers: how severities are normalised, how ID parts are sanitised, how string
 * lists are de-duplicated, and every field that diagnosticFinding fills from a pack, a rule and a
 * fact table. Each table-driven case streams its input into the failure message, so a failing row
 * names itself.
 */
#include "rules/rule_finding.h"

#include <gtest/gtest.h>

namespace corvane::rules {
namespace {

using model::Value;

// Case and surrounding blanks are ignored, "low" maps to "info" and "High" to "error"; empty or
// unknown words such as "severe" fall back to "warning".
TEST(RuleFindingTest, SeverityNormalisation) {
  struct Case {
    const char* in;
    const char* severity;
  } cases[] = {
      {"low", "info"},        {"INFO", "info"},         {"High", "error"},
      {" error ", "error"},   {"critical", "critical"}, {"CRITICAL", "critical"},
      {"warning", "warning"}, {"medium", "warning"},    {"", "warning"},
      {"severe", "warning"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeRuleSeverity(c.in), c.severity) << c.in;
}

// Blanks at the ends are trimmed first, and an input that is then empty becomes "unknown"; space,
// "/", "." and ":" become "_" while "-" is kept.
TEST(RuleFindingTest, SanitizeFindingPart) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"crv_1a2b3c4d5e6f", "crv_1a2b3c4d5e6f"},
      {"voip core", "voip_core"},
      {"a/b", "a_b"},
      {"  ", "unknown"},
      {"", "unknown"},
      {" x.y:z ", "x_y_z"},
      {"São-1", "S_o-1"},  // one "_" per character, also a two-byte one
      {"日本", "__"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitizeFindingPart(c.in), c.want) << c.in;
}

// Entries are trimmed and blanks dropped; case is kept, so "B" and "b" both survive, and the
// byte-order sort puts "B" before "a".
TEST(RuleFindingTest, UniqueStrings) {
  EXPECT_EQ(uniqueStrings({" b", "a", "", "  ", "b ", "B", "a"}),
            (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(uniqueStrings({}), std::vector<std::string>{});
}

// With a blank category, description and confidence and an empty impact, this rule exercises the
// fallbacks; the second half fills them in.
TEST(RuleFindingTest, FindingFields) {
  DiagnosticRulePack pack{.ID = "voip core",
                          .Name = "Core",
                          .Version = "7",
                          .References = {"https://b.example", "https://a.example"}};
  DiagnosticRule rule{.ID = "a/b",
                      .Name = "Thing seen",
                      .Category = " ",
                      .Severity = "High",
                      .Confidence = "",
                      .Description = "  ",
                      .Impact = "",
                      .Conditions = {{"x", "==", true}, {"missing", "not_exists", Value()}},
                      .Tags = {"sip", "passive", " nat "},
                      .References = {"https://a.example", "https://c.example"}};
  // Fact "x" holds a list, and the "==" condition still appears as matched, with the whole list
  // recorded as observed.
  DiagnosticFactTable facts = {{"x", Value::array({false, true})}};

  model::Finding f = diagnosticFinding("crv_1a2b3c4d5e6f", facts, pack, rule);
  // The ID joins the sanitised scan part, "rulepack", pack ID "voip core" → "voip_core" and rule
  // ID "a/b" → "a_b" with "::"; a blank scan part becomes "unknown".
  EXPECT_EQ(f.ID, "crv_1a2b3c4d5e6f::rulepack::voip_core::a_b");
  EXPECT_EQ(diagnosticFinding(" ", facts, pack, rule).ID, "unknown::rulepack::voip_core::a_b");
  EXPECT_EQ(f.CheckID, "diagnostic_signature");
  // "High" gives "error" with status "fail"; the second pass shows "low" giving "info" with
  // "warn".
  EXPECT_EQ(f.Severity, "error");
  EXPECT_EQ(f.Status, "fail");
  EXPECT_EQ(f.Title, "Thing seen");
  // A blank description falls back to the rule's name.
  EXPECT_EQ(f.Description, "Thing seen");
  EXPECT_EQ(f.Impact,
            "This pattern can affect network reliability, security, or VoIP service quality.");
  EXPECT_FALSE(f.SuggestedActions);
  // Rule tags are trimmed and sorted, and "diagnostic_signature" is added.
  EXPECT_EQ(f.Tags, (std::vector<std::string>{"diagnostic_signature", "nat", "passive", "sip"}));
  EXPECT_EQ(f.References, (std::vector<std::string>{"https://a.example", "https://b.example",
                                                    "https://c.example"}));
  EXPECT_EQ(f.Category, "diagnostic");
  EXPECT_EQ(f.Target, "");
  EXPECT_EQ(f.Certainty, "INFERRED");
  // The evidence keeps the raw pack and rule IDs, not the sanitised forms.
  EXPECT_EQ(f.Evidence.at("rule_pack_id"), "voip core");
  EXPECT_EQ(f.Evidence.at("rule_pack_name"), "Core");
  EXPECT_EQ(f.Evidence.at("rule_pack_version"), "7");
  EXPECT_EQ(f.Evidence.at("rule_id"), "a/b");
  EXPECT_EQ(f.Evidence.at("confidence"), "medium");
  // The "not_exists" condition on an absent fact records null for both its value and what was
  // observed.
  EXPECT_EQ(f.Evidence.at("matched_conditions"), Value::array({
                                                     {{"field", "x"},
                                                      {"operator", "=="},
                                                      {"value", true},
                                                      {"observed", Value::array({false, true})}},
                                                     {{"field", "missing"},
                                                      {"operator", "not_exists"},
                                                      {"value", nullptr},
                                                      {"observed", nullptr}},
                                                 }));

  // Second pass: with severity, actions, impact and description all set, the rule's own texts
  // replace the defaults.
  rule.Severity = "low";
  rule.SuggestedActions = {"Do this.", "Then that."};
  rule.Impact = "Calls drop.";
  rule.Description = "Seen.";
  f = diagnosticFinding("s", facts, pack, rule);
  EXPECT_EQ(f.Severity, "info");
  EXPECT_EQ(f.Status, "warn");
  EXPECT_EQ(f.SuggestedActions, (std::vector<std::string>{"Do this.", "Then that."}));
  EXPECT_EQ(f.Impact, "Calls drop.");
  EXPECT_EQ(f.Description, "Seen.");
}

}  // namespace
}  // namespace corvane::rules
