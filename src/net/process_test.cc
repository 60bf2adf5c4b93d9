/*
 * Runs real system tools (sh, echo, sleep, yes) to check output capture, exit codes, literal
 * arguments, spawn errors, context ends and the output bound.
 */
#include "net/process.h"

#include <gtest/gtest.h>

namespace corvane::net {
namespace {

using namespace std::chrono_literals;

TEST(ProcessTest, CapturesStandardOutputAndExitCode) {
  auto out = RunProcess(Context(), {"sh", "-c", "printf 'a b\\n'; echo err >&2; exit 3"});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->stdout_text, "a b\n");
  EXPECT_EQ(out->exit_code, 3);
}

// Each element reaches echo as one argument, so dollar signs, semicolons and backquotes come back
// verbatim.
TEST(ProcessTest, ArgumentsAreNotInterpretedByAShell) {
  auto out = RunProcess(Context(), {"echo", "$HOME;", "`id`"});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->stdout_text, "$HOME; `id`\n");
}

TEST(ProcessTest, MissingProgram) {
  auto out = RunProcess(Context(), {"corvane-no-such-tool"});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "run corvane-no-such-tool: No such file or directory");
}

TEST(ProcessTest, ContextEndKillsTheChild) {
  auto start = Clock::now();
  auto out = RunProcess(Context().WithTimeout(100ms), {"sleep", "30"});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "run sleep: context deadline exceeded");
  EXPECT_LT(Clock::now() - start, 10s);
}

// The shell closes its standard output and sleeps, so the read loop sees end of stream at once and
// the deadline has to end the wait in Reap.
TEST(ProcessTest, LingeringChildWithClosedOutputStillEnds) {
  auto out = RunProcess(Context().WithTimeout(100ms), {"sh", "-c", "exec >&-; sleep 30"});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "run sh: context deadline exceeded");
}

TEST(ProcessTest, OutputIsBounded) {
  auto out = RunProcess(Context(), {"yes"}, 1000);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "run yes: output exceeds 1000 bytes");
}

}  // namespace
}  // namespace corvane::net
