/*
 * Tests rule listing and rule checking against pack files written to a temporary directory. Covers
 * the list's layout and order behind the built-in pack of 29 rules, the fallback when a configured
 * pack fails, and every error a check reports across directories, missing files, blanks and empty
 * directories. Also covers each kind of rule that can never fire.
 */
#include "cli/rules_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"
namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

// Two rules with IDs of different lengths, one with severity High and one without, so the list
// shows both the ID padding and how severities are normalized.
constexpr char kSitePack[] = R"(id: site
name: Site pack
version: "4"
source: field team
rules:
  - {id: long_rule_id, name: Long one, severity: High, conditions: [{field: a, operator: exists}]}
  - {id: r2, name: Short one, conditions: [{field: a, operator: exists}]}
)";

// Every output line ends with a newline, so counting newlines counts lines.
int CountLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(RulesCommandTest, ListsBuiltInThenConfiguredPacks) {
  TempDir dir;
  std::string site = dir.Write("site.yaml", kSitePack);
  std::ostringstream out, err;
  EXPECT_EQ(RunRulesList({site}, out, err), 0);
  EXPECT_EQ(err.str(), "");
  const std::string text = out.str();
  // The built-in pack line and its 29 rules, then the site pack line and its 2 rules: 33 lines.
  EXPECT_EQ(CountLines(text), 1 + 29 + 1 + 2);
  EXPECT_TRUE(text.starts_with(
      "voip-core-diagnostics  VoIP Core Diagnostic Signatures  version 2026.06.14  source corvane  "
      "29 rules\n"))
      << text;
  EXPECT_NE(text.find("\n  sip_alg_via_rewrite                    warning   SIP ALG may be "
                      "rewriting signaling\n"),
            std::string::npos)
      << text;
  size_t site_at = text.find("site  Site pack  version 4  source field team  2 rules\n");
  ASSERT_NE(site_at, std::string::npos);
  EXPECT_GT(site_at, text.find("required_dns_name_failed"));
  // r2 is padded to the width of long_rule_id; High lists as error, and a missing severity lists
  // as warning.
  EXPECT_NE(text.find("  long_rule_id  error     Long one\n  r2            warning   Short one\n"),
            std::string::npos)
      << text;
}

TEST(RulesCommandTest, ListFallsBackToBuiltInWhenConfiguredPacksFail) {
  TempDir dir;
  std::string bad = dir.Write("bad.yaml", "id: bad\n");
  std::ostringstream out, err;
  EXPECT_EQ(RunRulesList({bad}, out, err), 1);
  // Only the built-in pack is listed: its line plus 29 rules, 30 lines.
  EXPECT_EQ(CountLines(out.str()), 30);
  EXPECT_TRUE(err.str().starts_with("diagnostic rule pack load failed: diagnostic rule pack " +
                                    bad + " missing name\n"))
      << err.str();
}

TEST(RulesCommandTest, CheckReportsEveryError) {
  TempDir dir;
  std::string good = dir.Write("packs/a.yaml", kSitePack);
  // The .yml file is loaded and notes.txt is not. sub/d.yaml would be invalid yet produces no
  // error, so a directory is read one level deep.
  dir.Write("packs/b.yml", "id: b\nname: B\nkind: Diagnostic_Signature_Pack\n");
  dir.Write("packs/c.yaml", "id: c\nname: C\nrules: [{id: r, name: R, conditions: []}]\n");
  dir.Write("packs/notes.txt", "ignored");
  dir.Write("packs/sub/d.yaml", "ignored: true\n");
  std::string missing = dir.path() + "/missing.yaml";
  std::string empty_dir = dir.path() + "/empty";
  fs::create_directory(empty_dir);

  std::ostringstream out, err;
  // One invalid entry is enough for status 1. The blank entry is skipped, and the errors follow
  // the order of the paths given.
  EXPECT_EQ(RunRulesCheck({dir.path() + "/packs", missing, " ", empty_dir}, out, err), 1);
  EXPECT_EQ(out.str(),
            "ok " + good + ": site (2 rules)\n" + empty_dir + ": no YAML files, nothing to load\n");
  EXPECT_EQ(err.str(), "diagnostic rule pack " + dir.path() +
                           "/packs/b.yml has unsupported kind \"Diagnostic_Signature_Pack\"\n"
                           "diagnostic rule r in " +
                           dir.path() +
                           "/packs/c.yaml has no conditions\n"
                           "load diagnostic rule pack " +
                           missing + ": stat " + missing + ": No such file or directory\n");

  std::ostringstream out2, err2;
  EXPECT_EQ(RunRulesCheck({good}, out2, err2), 0);
  EXPECT_EQ(err2.str(), "");

  std::ostringstream out3, err3;
  // Only blank entries means no path was given, so the status is 2.
  EXPECT_EQ(RunRulesCheck({"  "}, out3, err3), 2);
  EXPECT_EQ(err3.str(), "rules check: no path given\n");
}

TEST(RulesCommandTest, CheckReportsRulesThatCanNeverFire) {
  TempDir dir;
  // Each rule breaks a condition in its own way, and r7 is valid. Regex errors show the pattern
  // with a (?i) prefix added, and r5 gets one line per bad operator. The second r1 is reported as
  // a duplicate, though its spaced, capitalised Exists operator is accepted. Any problem keeps the
  // ok line off out.
  std::string path = dir.Write("dead.yaml", R"(id: dead
name: Dead rules
rules:
  - {id: r1, name: A, conditions: [{field: a, operator: regex, value: "(unclosed"}]}
  - {id: r2, name: B, conditions: [{field: a, operator: regex, value: '(a)\1'}]}
  - {id: r3, name: C, conditions: [{field: a, operator: regex, value: '(?=x)'}]}
  - {id: r4, name: D, conditions: [{field: a, operator: regex, value: [a, b]}]}
  - {id: r5, name: E, conditions: [{field: a, operator: "=~", value: 1}, {field: a, operator: " "}]}
  - {id: r1, name: F, conditions: [{field: a, operator: " Exists "}]}
  - {id: r6, name: G, conditions: [{field: a, operator: ">", value: fast}]}
  - {id: r7, name: H, conditions: [{field: a, operator: Regex, value: "^sip:[0-9]+$"}]}
)");
  std::ostringstream out, err;
  EXPECT_EQ(RunRulesCheck({path}, out, err), 1);
  EXPECT_EQ(out.str(), "");
  const std::string where = "diagnostic rule \"";
  const std::string in = "\" in " + path + ": ";
  EXPECT_EQ(err.str(),
            where + "r1" + in + "regex \"(unclosed\" does not compile: missing ): (?i)(unclosed\n" +
                where + "r2" + in +
                "regex \"(a)\\\\1\" does not compile: invalid escape sequence: \\1\n" + where +
                "r3" + in + "regex \"(?=x)\" does not compile: invalid perl operator: (?=\n" +
                where + "r4" + in + "regex value is a list, not a text\n" + where + "r5" + in +
                "unknown operator \"=~\"\n" + where + "r5" + in + "unknown operator \" \"\n" +
                where + "r1" + in + "duplicate rule ID, only the first can report\n" + where +
                "r6" + in + "operator \">\" needs a number, got \"fast\"\n")
      << err.str();
}

}  // namespace
}  // namespace corvane::cli
