/*
 * Tests Context's background behaviour, how cancellation reaches children and wakes sleepers,
 * deadline inheritance and the one-way direction of cancellation.
 */
#include "net/context.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

namespace corvane::net {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundNeverEnds) {
  Context ctx;
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Deadline());
  EXPECT_EQ(ctx.CancelFd(), -1);
  EXPECT_TRUE(ctx.Sleep(1ms));
}

TEST(ContextTest, CancelEndsChildrenAndWakesSleepers) {
  Canceller root;
  // A timeout child of a cancellable root is registered with it, so the root's Cancel reaches it.
  Context child = root.context().WithTimeout(1h);
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    root.Cancel();
  });
  auto start = Clock::now();
  EXPECT_FALSE(child.Sleep(10s));
  // Well under the 10s sleep, which shows the cancel woke the sleeper.
  EXPECT_LT(Clock::now() - start, 5s);
  t.join();
  ASSERT_TRUE(child.Err());
  EXPECT_EQ(child.Err()->message, "context canceled");
  // The descriptor of a cancelled context is readable.
  pollfd p{child.CancelFd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 1);
}

TEST(ContextTest, ChildOfCancelledParentStartsCancelled) {
  Canceller root;
  root.Cancel();
  Canceller child(root.context());
  EXPECT_TRUE(child.context().Done());
  // A child derived after the cancel starts cancelled, whatever its timeout.
  EXPECT_TRUE(root.context().WithTimeout(1h).Done());
}

TEST(ContextTest, DerivedDeadlineOnlyShortens) {
  Context parent = Context().WithTimeout(50ms);
  Context longer = parent.WithTimeout(1h);
  // A later deadline than the parent's is cut to the parent's.
  EXPECT_EQ(longer.Deadline(), parent.Deadline());
  Context shorter = parent.WithTimeout(1ms);
  EXPECT_LT(*shorter.Deadline(), *parent.Deadline());
  EXPECT_FALSE(longer.Sleep(1s));
  ASSERT_TRUE(longer.Err());
  EXPECT_EQ(longer.Err()->message, "context deadline exceeded");
  // Once the deadline has passed, poll may not wait at all.
  EXPECT_EQ(longer.PollTimeoutMs(1s), 0);
}

TEST(ContextTest, CancellingChildLeavesParent) {
  Canceller root;
  Canceller child(root.context());
  child.Cancel();
  EXPECT_TRUE(child.context().Done());
  EXPECT_FALSE(root.context().Done());
}

}  // namespace
}  // namespace corvane::net
