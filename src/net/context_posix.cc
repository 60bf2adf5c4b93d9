/*
 * Implements Context on POSIX. Context::State is a shared node that links each derived context to
 * its parent. A deadline is folded into the minimum along the chain when the child is made, and
 * only cancellation moves down the chain at run time. A cancellable parent keeps weak references
 * to its children, and Cancel walks them. Sleep waits on the node's condition variable, and
 * CancelFd creates an eventfd on first use, which Cancel then signals.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "net/context.h"

namespace corvane::net {

struct Context::State {
  std::shared_ptr<State> parent;
  std::optional<Clock::time_point> deadline;  // already the minimum along the chain
  // True when this node or any ancestor can be cancelled. When false the node is never registered
  // with a parent, and CancelFd returns -1.
  bool cancellable = false;

  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
  // Created on first use by CancelFd and closed by the destructor.
  int event_fd = -1;
  // Weak, so a parent never keeps a finished child alive; expired entries are pruned in NewChild.
  std::vector<std::weak_ptr<State>> children;

  ~State() {
    if (event_fd >= 0) close(event_fd);
  }

  // Idempotent through the cancelled flag. Children are cancelled after the lock is released, so
  // this node's mutex is not held while a child takes its own.
  void Cancel() {
    std::vector<std::weak_ptr<State>> to_cancel;
    {
      std::lock_guard lock(mu);
      if (cancelled) return;
      cancelled = true;
      // Emptying the list hands each child to this call once; a child made after this point sees
      // cancelled in NewChild instead.
      to_cancel.swap(children);
      if (event_fd >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(event_fd, &one, sizeof one);
      }
    }
    // Wakes every Sleep waiting on this node.
    cv.notify_all();
    for (auto& weak : to_cancel) {
      if (auto child = weak.lock()) child->Cancel();
    }
  }

  bool IsCancelled() {
    std::lock_guard lock(mu);
    return cancelled;
  }
};

namespace {

// The child's deadline is the earlier of its own and its parent's: with a parent deadline of
// now+50ms and a request of now+1h, the child gets now+50ms.
std::shared_ptr<Context::State> NewChild(const std::shared_ptr<Context::State>& parent,
                                         std::optional<Clock::time_point> deadline,
                                         bool cancellable) {
  auto child = std::make_shared<Context::State>();
  child->parent = parent;
  child->deadline = deadline;
  if (parent && parent->deadline) {
    child->deadline = deadline ? std::min(*deadline, *parent->deadline) : parent->deadline;
  }
  child->cancellable = cancellable || (parent && parent->cancellable);
  if (parent && parent->cancellable) {
    std::lock_guard lock(parent->mu);
    // Checked under the parent's lock, the same lock Cancel takes, so a concurrent Cancel either
    // finds the child in the list or the child starts cancelled.
    if (parent->cancelled) {
      child->cancelled = true;
    } else {
      // Drop registrations of children that are gone, so a long-lived parent does not grow.
      std::erase_if(parent->children, [](const auto& w) { return w.expired(); });
      parent->children.push_back(child);
    }
  }
  return child;
}

}  // namespace

Context::Context() = default;
Context::Context(std::shared_ptr<State> state) : state_(std::move(state)) {}

bool Context::Done() const { return Err().has_value(); }

std::optional<Error> Context::Err() const {
  if (!state_) return std::nullopt;
  // Cancellation is checked first, so a cancelled context whose deadline has also passed reports
  // "context canceled".
  if (state_->IsCancelled()) return Error{"context canceled"};
  if (state_->deadline && Clock::now() >= *state_->deadline) {
    return Error{"context deadline exceeded"};
  }
  return std::nullopt;
}

std::optional<Clock::time_point> Context::Deadline() const {
  if (!state_) return std::nullopt;
  return state_->deadline;
}

Context Context::WithTimeout(Clock::duration timeout) const {
  return WithDeadline(Clock::now() + timeout);
}

Context Context::WithDeadline(Clock::time_point deadline) const {
  return Context(NewChild(state_, deadline, false));
}

bool Context::Sleep(Clock::duration d) const {
  auto until = Clock::now() + d;
  if (!state_) {
    std::this_thread::sleep_until(until);
    return true;
  }
  // Waits until the earlier of now+d and the deadline. It returns true only when the full d passed
  // uncancelled: with a deadline 50ms away and d of 1s, it wakes at 50ms and returns false.
  bool deadline_first = state_->deadline && *state_->deadline < until;
  if (deadline_first) until = *state_->deadline;
  std::unique_lock lock(state_->mu);
  // The predicate covers spurious wake-ups and a cancel that came before the wait began.
  bool cancelled = state_->cv.wait_until(lock, until, [&] { return state_->cancelled; });
  return !cancelled && !deadline_first;
}

int Context::PollTimeoutMs(Clock::duration limit) const {
  auto left = limit;
  if (auto deadline = Deadline()) left = std::min(left, *deadline - Clock::now());
  // A passed deadline gives 0, so poll only checks and returns.
  if (left <= Clock::duration::zero()) return 0;
  // Round up so a poll never returns just before the deadline and spins once more.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // Capped at 2^30 so the count fits an int: for 2.3ms left and a 1s limit, ceil gives 3.
  return static_cast<int>(std::min<int64_t>(ms, 1 << 30));
}

int Context::CancelFd() const {
  if (!state_ || !state_->cancellable) return -1;
  std::lock_guard lock(state_->mu);
  if (state_->event_fd < 0) {
    // Starting the counter at 1 for an already cancelled node makes the descriptor readable at
    // once, since Cancel's write happened before it existed.
    state_->event_fd = eventfd(state_->cancelled ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  return state_->event_fd;
}

// The canceller's child has no deadline of its own but inherits the parent's through NewChild.
Canceller::Canceller(const Context& parent)
    : context_(NewChild(parent.state_, std::nullopt, true)) {}

void Canceller::Cancel() { context_.state_->Cancel(); }

}  // namespace corvane::net
