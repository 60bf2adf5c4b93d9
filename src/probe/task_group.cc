/*
 * Runs each task on a jthread of its own, kept in a mutex-guarded list. Start joins tasks that
 * have finished before it adds a new one, and the destructor joins whatever remains.
 */
#include "probe/task_group.h"

namespace corvane::probe {

TaskGroup::~TaskGroup() {
  std::list<Task> tasks;
  {
    std::lock_guard lock(mu_);
    tasks.swap(tasks_);
  }
  for (Task& t : tasks) {
    if (t.thread.joinable()) t.thread.join();
  }
}

void TaskGroup::Start(std::function<void()> task) {
  std::lock_guard lock(mu_);
  tasks_.remove_if([](Task& t) {
    // done is set only after task() returns, so a thread marked done is finishing its lambda and
    // this join returns at once.
    if (!t.done->load()) return false;
    t.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back(Task{done, std::jthread([task = std::move(task), done] {
                          task();
                          done->store(true);
                        })});
}

}  // namespace corvane::probe
