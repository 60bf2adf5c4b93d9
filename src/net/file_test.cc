/*
 * Tests ReadFile's cap boundary, empty files and refusal of what is not a regular file, with the
 * exact error texts.
 */
#include "net/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace corvane::net {
namespace {

TEST(ReadFileTest, ReadsRegularFilesUpToTheCap) {
  testing::TempDir dir;
  const std::string text(100'000, 'x');  // more than one read buffer
  const std::string path = dir.Write("f", text);
  EXPECT_EQ(ReadFile(path).value_or("?"), text);
  // A cap equal to the size is accepted; only a larger file is refused.
  EXPECT_EQ(ReadFile(path, text.size()).value_or("?"), text);
  EXPECT_EQ(ReadFile(dir.Write("empty", "")).value_or("?"), "");

  // One byte under the size is refused, and the message names the cap.
  auto over = ReadFile(path, text.size() - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "read " + path + ": larger than 99999 bytes");
}

TEST(ReadFileTest, RefusesWhatIsNotARegularFile) {
  testing::TempDir dir;
  const std::string fifo = dir / "fifo";
  // A FIFO with no writer would block a plain blocking open, which the non-blocking open in
  // ReadFile avoids.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = dir / "missing";
  struct Case {
    std::string path, want;
  } cases[] = {
      {missing, "open " + missing + ": No such file or directory"},
      {dir.path(), "read " + dir.path() + ": Is a directory"},
      {fifo, "read " + fifo + ": not a regular file"},  // returns at once, no writer needed
      {"/dev/zero", "read /dev/zero: not a regular file"},
  };
  // Each case fails before any content is read.
  for (const auto& c : cases) {
    auto got = ReadFile(c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().message, c.want);
  }
}

}  // namespace
}  // namespace corvane::net
