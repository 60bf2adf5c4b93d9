// A single-slot report from a worker task: the worker puts without waiting (a second put is
// dropped), the caller waits a bounded time for it. A report nobody waits for any more does
// not hold its worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace corvane::checks {

template <class T>
class ReportSlot {
 public:
  /// Stores the report unless one is already there.
  void Put(T value) {
    {
      std::lock_guard lock(mu_);
      if (value_) return;
      value_ = std::move(value);
    }
    cv_.notify_all();
  }

  /// The report, waiting at most `timeout` for it; nullopt when none came in time.
  template <class Rep, class Period>
  std::optional<T> WaitFor(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return value_.has_value(); });
    return value_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

}  // namespace corvane::checks
