/*
 * Exercises LoadDiagnosticRulePacks and its helpers on real temporary files. The tests cover
 * directory expansion and its ordering, stopping at the first error and the message each failure
 * produces, refusing a FIFO, and a pack of several megabytes whose decoder budget still suffices.
 */
#include "rules/rule_pack_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"
namespace corvane::rules {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

// Builds the smallest valid pack YAML: an ID, a name, and `rules` rules named r0, r1, …, each
// holding one condition and taking roughly 110 bytes.
std::string Pack(const std::string& id, int rules = 1) {
  std::string y = "id: " + id + "\nname: Pack " + id + "\nrules:\n";
  for (int i = 0; i < rules; ++i) {
    y += "  - id: r" + std::to_string(i) +
         "\n    name: Rule\n    conditions:\n"
         "      - {field: result.dns.statuses, operator: in, value: [fail]}\n";
  }
  return y;
}

std::vector<std::string> IDs(const std::vector<DiagnosticRulePack>& packs) {
  std::vector<std::string> out;
  for (const auto& p : packs) out.push_back(p.ID);
  return out;
}

// The check is on the suffix only, with any case; a name that is just "yaml" has no dot and is
// rejected.
TEST(RulePackLoaderTest, IsYAML) {
  EXPECT_TRUE(isYAML("a.yaml"));
  EXPECT_TRUE(isYAML("B.YAML"));
  EXPECT_TRUE(isYAML("c.Yml"));
  EXPECT_FALSE(isYAML("notes.txt"));
  EXPECT_FALSE(isYAML("c.json"));
  EXPECT_FALSE(isYAML("yaml"));
}

// notes.txt and c.json are skipped by name, sub/ is not entered, and e.yaml is skipped because it
// is a directory; "B.YAML" precedes "a.yml" in byte order.
TEST(RulePackLoaderTest, DirectoryTakesYAMLFilesInByteOrder) {
  TempDir dir;
  dir.Write("a.yml", Pack("lower-a"));
  dir.Write("B.YAML", Pack("upper-b"));
  dir.Write("notes.txt", "not yaml at all: [");
  dir.Write("c.json", Pack("json"));
  dir.Write("sub/d.yaml", Pack("nested"));
  fs::create_directory(fs::path(dir / "e.yaml"));  // a directory with a YAML name

  // The directory path is padded with blanks, and the empty and blank entries are skipped.
  LoadedRulePacks got = LoadDiagnosticRulePacks({"  " + dir.path() + " ", "", "  "});
  ASSERT_FALSE(got.error) << got.error->message;
  EXPECT_EQ(IDs(got.packs), (std::vector<std::string>{"upper-b", "lower-a"}));
  EXPECT_EQ(got.packs[0].Rules.size(), 1u);

  // A file named directly is loaded whatever its name.
  got = LoadDiagnosticRulePacks({dir / "c.json"});
  ASSERT_FALSE(got.error);
  EXPECT_EQ(IDs(got.packs), std::vector<std::string>{"json"});
}

// good.yaml loads, bad.yaml fails validation and never.yaml is not read; validation errors come
// back without the "parse …" wrapper.
TEST(RulePackLoaderTest, StopsAtTheFirstError) {
  TempDir dir;
  std::string good = dir.Write("good.yaml", Pack("good"));
  std::string bad = dir.Write("bad.yaml", "id: bad\n");
  std::string never = dir.Write("never.yaml", Pack("never"));

  LoadedRulePacks got = LoadDiagnosticRulePacks({good, bad, never});
  EXPECT_EQ(IDs(got.packs), std::vector<std::string>{"good"});
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->message, "diagnostic rule pack " + bad + " missing name");

  // A missing path already fails at the stat step, before any reading.
  std::string missing = dir / "missing.yaml";
  got = LoadDiagnosticRulePacks({missing});
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->message, "load diagnostic rule pack " + missing + ": stat " + missing +
                                    ": No such file or directory");

  // "id: [" is broken YAML, so yaml-cpp's own exception is wrapped; only the prefix is checked
  // because the rest is the library's wording.
  std::string broken = dir.Write("broken.yaml", "id: [");
  got = LoadDiagnosticRulePacks({broken});
  ASSERT_TRUE(got.error);
  EXPECT_TRUE(got.error->message.starts_with("parse diagnostic rule pack " + broken + ": yaml-cpp"))
      << got.error->message;
}

// The FIFO is not a directory, so it goes to the file reader, whose refusal of non-regular files
// keeps the test from blocking on an open with no writer.
TEST(RulePackLoaderTest, OnlyRegularFilesAreRead) {
  TempDir dir;
  std::string fifo = dir / "pipe.yaml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto got = LoadDiagnosticRulePacks({fifo});  // would block forever if it were opened
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->message,
            "read diagnostic rule pack " + fifo + ": read " + fifo + ": not a regular file");
}

// At about 110 bytes per rule, 20000 rules pass the 2 MB asserted below, and the decoder's budget,
// which grows with the input size, must still cover them all.
TEST(RulePackLoaderTest, AHugePackIsRead) {
  TempDir dir;
  const int kRules = 20000;  // about 3 MB of YAML
  std::string path = dir.Write("huge.yaml", Pack("huge", kRules));
  ASSERT_GT(fs::file_size(path), 2'000'000u);
  auto pack = loadDiagnosticRulePackFile(path);
  ASSERT_TRUE(pack) << pack.error().message;
  EXPECT_EQ(pack->Rules.size(), static_cast<size_t>(kRules));
}

}  // namespace
}  // namespace corvane::rules
