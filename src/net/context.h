// Cancellation and deadlines for every blocking operation.
//
// A Context is a cheap, copyable handle. The background context never ends. A derived context
// ends when its parent ends, when it is cancelled through its Canceller, or when its deadline
// passes; a derived deadline can only be earlier than the parent's. Blocking calls wait on
// CancelFd() (poll) or Sleep() so they wake as soon as the context is cancelled.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "base/error.h"

namespace corvane::net {

using Clock = std::chrono::steady_clock;

class Context {
 public:
  /// The background context: never cancelled, no deadline.
  Context();

  /// True once the context was cancelled or its deadline has passed.
  bool Done() const;
  /// "context canceled" or "context deadline exceeded" once Done(), else nullopt.
  std::optional<Error> Err() const;
  /// The effective deadline (the earliest along the chain of parents), if any.
  std::optional<Clock::time_point> Deadline() const;

  /// A child that ends at the earlier of now + timeout and this context's deadline.
  Context WithTimeout(Clock::duration timeout) const;
  Context WithDeadline(Clock::time_point deadline) const;

  /// Waits for `d` or until the context ends; returns false when it ended first.
  bool Sleep(Clock::duration d) const;

  /// Milliseconds a poll() may wait: `limit` capped by the time left until the deadline,
  /// never negative.
  int PollTimeoutMs(Clock::duration limit) const;

  /// A descriptor that becomes readable once the context is cancelled (not on a deadline:
  /// use PollTimeoutMs for that); -1 for a context that can never be cancelled.
  int CancelFd() const;

  struct State;

 private:
  friend class Canceller;
  explicit Context(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

/// Owns the right to cancel one derived context. Cancel() is thread-safe and idempotent; the
/// child's descendants end with it. Destroying the canceller does not cancel.
class Canceller {
 public:
  explicit Canceller(const Context& parent = Context());
  const Context& context() const { return context_; }
  void Cancel();

 private:
  Context context_;
};

}  // namespace corvane::net
