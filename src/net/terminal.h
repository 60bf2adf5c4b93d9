// The terminal and the interrupt key, for the command line.
#pragma once

#include <thread>

#include "net/context.h"

namespace corvane::net {

/// True when standard error is a terminal (progress can then redraw one line).
bool StderrIsTerminal();

/// While alive, the first Ctrl-C (SIGINT) or SIGTERM cancels `canceller`, so a running scan
/// ends after its current check; a second one ends the program at once with status 130.
/// Create it before any other thread starts, so the signals reach its thread only.
class InterruptCanceller {
 public:
  explicit InterruptCanceller(Canceller& canceller);
  ~InterruptCanceller();
  InterruptCanceller(const InterruptCanceller&) = delete;
  InterruptCanceller& operator=(const InterruptCanceller&) = delete;

 private:
  std::jthread waiter_;
  int wake_fd_ = -1;
};

}  // namespace corvane::net
