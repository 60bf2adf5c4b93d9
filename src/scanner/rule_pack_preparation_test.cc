/*
 * Tests PrepareRulePacks against pack files written into a temporary directory. Each test checks
 * both the pack IDs returned and the exact text written to the diagnostic log. Pack builds a
 * minimal well-formed pack whose rules all use the exists operator, so it raises no warning. IDs
 * reduces a pack list to its IDs so that whole lists can be compared at once.
 */
#include "scanner/rule_pack_preparation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"
namespace corvane::scanner {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

// Rules are numbered r0, r1, … so their IDs differ within a pack; for example, Pack("x", 2) gives
// rules r0 and r1, both on result.dns.statuses.
std::string Pack(const std::string& id, int rules) {
  std::string y = "id: " + id + "\nname: Pack " + id + "\nrules:\n";
  for (int i = 0; i < rules; ++i) {
    y += "  - id: r" + std::to_string(i) +
         "\n    name: Rule\n    conditions: [{field: result.dns.statuses, operator: exists}]\n";
  }
  return y;
}

std::vector<std::string> IDs(const std::vector<rules::DiagnosticRulePack>& packs) {
  std::vector<std::string> out;
  for (const auto& p : packs) out.push_back(p.ID);
  return out;
}

TEST(RulePackPreparationTest, BuiltInOnlyWithoutConfiguredPacks) {
  std::ostringstream log_text;
  log::DiagLog diag(log_text);
  EXPECT_EQ(IDs(PrepareRulePacks({}, diag)), std::vector<std::string>{"voip-core-diagnostics"});
  EXPECT_EQ(log_text.str(), "");
}

TEST(RulePackPreparationTest, ConfiguredPacksFollowTheBuiltInOnes) {
  TempDir dir;
  std::string a = dir.Write("a.yaml", Pack("site-a", 3));
  std::string b = dir.Write("b.yaml", Pack("site-b", 1));
  std::ostringstream log_text;
  log::DiagLog diag(log_text);
  // The blank path between a and b adds no pack and no log line: the expected list holds only the
  // built-in pack and the two real ones.
  EXPECT_EQ(IDs(PrepareRulePacks({a, " ", b}, diag)),
            (std::vector<std::string>{"voip-core-diagnostics", "site-a", "site-b"}));
  EXPECT_EQ(log_text.str(), "");
}

// The good file comes first in the first case, yet its pack must still be absent, which shows that
// the discard covers packs loaded before the failure.
TEST(RulePackPreparationTest, AnyFailureDropsEveryConfiguredPack) {
  TempDir dir;
  std::string good = dir.Write("good.yaml", Pack("good", 1));
  std::string bad = dir.Write("bad.yaml", "id: bad\nname: Bad\nkind: other\n");
  // This path is in the same temporary directory but is never written, so loading it fails at the
  // stat.
  std::string missing = (fs::path(good).parent_path() / "missing.yaml").string();
  struct Case {
    std::vector<std::string> paths;
    std::string error;
  } cases[] = {
      {{good, bad}, "diagnostic rule pack " + bad + " has unsupported kind \\\"other\\\""},
      {{missing},
       "load diagnostic rule pack " + missing + ": stat " + missing +
           ": No such file or directory"},
  };
  for (const Case& c : cases) {
    std::ostringstream log_text;
    log::DiagLog diag(log_text);
    EXPECT_EQ(IDs(PrepareRulePacks(c.paths, diag)),
              std::vector<std::string>{"voip-core-diagnostics"});
    const std::string line = log_text.str();
    // The whole expected line is searched for, with its level, message, error attribute and
    // trailing newline, so a changed prefix or extra attributes would fail the test.
    EXPECT_NE(line.find(" level=WARN msg=\"diagnostic rule pack load failed\" error=\"" + c.error +
                        "\"\n"),
              std::string::npos)
        << line;
  }
}

// r1 has a regex that cannot compile, r2 uses an operator the lint does not know, and r3 is sound;
// exactly two problems are expected, and the pack is kept anyway.
TEST(RulePackPreparationTest, RulesThatCanNeverFireAreLoggedOnceEachAndKept) {
  TempDir dir;
  std::string path = dir.Write("dead.yaml", R"(id: dead
name: Dead
rules:
  - {id: r1, name: A, conditions: [{field: a, operator: regex, value: "(unclosed"}]}
  - {id: r2, name: B, conditions: [{field: a, operator: "=~", value: 1}]}
  - {id: r3, name: C, conditions: [{field: a, operator: exists}]}
)");
  std::ostringstream log_text;
  log::DiagLog diag(log_text);
  EXPECT_EQ(IDs(PrepareRulePacks({path}, diag)),
            (std::vector<std::string>{"voip-core-diagnostics", "dead"}));
  const std::string text = log_text.str();
  // Two newlines mean two log lines, one per faulty rule, with nothing logged for r3.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_NE(text.find("msg=\"diagnostic rule can never match\" pack=dead problem="),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("unknown operator"), std::string::npos) << text;
  EXPECT_NE(text.find("does not compile"), std::string::npos) << text;
}

}  // namespace
}  // namespace corvane::scanner
