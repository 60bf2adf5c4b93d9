/*
 * Tests that RunBounded runs each index exactly once, keeps concurrency within the limit, and
 * handles zero tasks and a zero limit.
 */
#include "net/bounded_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::net {
namespace {

TEST(BoundedTasksTest, RunsEveryTaskOnceWithinTheLimit) {
  constexpr size_t kTasks = 40;
  std::vector<int> slots(kTasks, 0);
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  RunBounded(kTasks, 4, [&](size_t i) {
    int now = ++running;
    int seen = peak.load();
    // Raises peak to the largest running count seen; a failed compare_exchange_weak reloads seen,
    // and the loop retries while now is still higher.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    // The pause keeps tasks running long enough to overlap, which the lower bound on peak needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Adding rather than assigning makes a task run twice show as a wrong slot value.
    slots[i] += static_cast<int>(i) + 1;
    --running;
  });
  for (size_t i = 0; i < kTasks; ++i) EXPECT_EQ(slots[i], static_cast<int>(i) + 1) << i;
  EXPECT_LE(peak.load(), 4);
  EXPECT_GE(peak.load(), 2);  // the tasks did overlap
}

TEST(BoundedTasksTest, NoTasksAndZeroLimit) {
  int calls = 0;
  RunBounded(0, 10, [&](size_t) { ++calls; });
  EXPECT_EQ(calls, 0);
  RunBounded(3, 0, [&](size_t) { ++calls; });  // one at a time, so the plain int is safe
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace corvane::net
