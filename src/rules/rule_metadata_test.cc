/*
 * Checks that DiagnosticRuleMetadata yields entries in pack-then-rule order and applies the
 * fallbacks for category and description. It also checks that references from the pack and from
 * the rule are merged into one sorted list.
 */
#include "rules/rule_metadata.h"

#include <gtest/gtest.h>

namespace corvane::rules {
namespace {

// Pack "a" has two rules and pack "b" has one, so three entries are expected, in the order r1, r2,
// r3.
TEST(RuleMetadataTest, OneEntryPerRuleInOrder) {
  DiagnosticRulePack a{.ID = "a",
                       .Name = "A",
                       .Version = "3",
                       .Source = "lab",
                       .Description = "Pack text.",
                       .References = {" https://z ", "https://y"}};
  a.Rules = {
      {.ID = "r1",
       .Name = "One",
       .Category = "voip",
       .Description = "Rule text.",
       .References = {"https://y", "", "https://x"}},
      {.ID = "r2", .Name = "Two", .Category = "  ", .Description = " "},
  };
  DiagnosticRulePack b{.ID = "b", .Name = "B", .Version = "1"};
  b.Rules = {{.ID = "r3", .Name = "Three", .Category = "dns"}};

  auto entries = DiagnosticRuleMetadata({a, b});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (model::CheckMetadata{.ID = "diagnostic_rule:r1",
                                              .Name = "One",
                                              .Category = "voip",
                                              .Description = "Rule text.",
                                              .Source = "lab",
                                              .Version = "3",
                                              .References = {"https://x", "https://y", "https://z"},
                                              .Risk = "passive",
                                              .RequiresApproval = false}));
  // r2's blank category and blank description fall back to "diagnostic" and the pack's text;
  // having no references of its own, it gets only the pack's trimmed y and z.
  EXPECT_EQ(entries[1].Category, "diagnostic");
  EXPECT_EQ(entries[1].Description, "Pack text.");
  EXPECT_EQ(entries[1].References, (std::vector<std::string>{"https://y", "https://z"}));
  EXPECT_EQ(entries[2].ID, "diagnostic_rule:r3");
  // r3 takes pack b's version, and an empty pack list gives no entries.
  EXPECT_EQ(entries[2].Version, "1");
  EXPECT_TRUE(DiagnosticRuleMetadata({}).empty());
}

}  // namespace
}  // namespace corvane::rules
