// Threads for the sessions of a server: started one per session, reaped when they end, and
// joined all together when the server stops.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane::probe {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  /// Joins every task; the tasks must end on their own (their context is cancelled first).
  ~TaskGroup();

  /// Runs `task` on a thread of its own; tasks that have ended are joined first.
  void Start(std::function<void()> task);

 private:
  struct Task {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex mu_;
  std::list<Task> tasks_;
};

}  // namespace corvane::probe
