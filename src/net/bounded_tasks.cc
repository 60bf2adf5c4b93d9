#include "net/bounded_tasks.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace corvane::net {

void RunBounded(size_t count, size_t limit, const std::function<void(size_t index)>& task) {
  // As many workers as may run at once, each taking the next index until none is left: the
  // same bound as one thread per task behind a counting semaphore, with fewer threads.
  std::atomic<size_t> next{0};
  size_t workers = std::min(count, std::max<size_t>(limit, 1));
  std::vector<std::jthread> threads;
  threads.reserve(workers);
  auto work = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
  };
  for (size_t w = 0; w < workers; ++w) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer workers still finish every task
    }
  }
  if (threads.empty()) work();
  // The jthreads join on destruction.
}

}  // namespace corvane::net
