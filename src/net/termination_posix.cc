/*
 * Keeps SIGTERM and SIGINT pending by blocking them, then takes them synchronously with sigwait
 * instead of through a handler.
 */
#include <pthread.h>

#include <csignal>

#include "net/termination.h"

namespace corvane::net {
namespace {

sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void BlockTerminationSignals() {
  const sigset_t set = terminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string WaitForTermination() {
  const sigset_t set = terminationSet();
  int sig = 0;
  // A nonzero result is an error code, so the wait is simply retried.
  while (sigwait(&set, &sig) != 0) {
  }
  return sig == SIGTERM ? "SIGTERM" : "SIGINT";
}

}  // namespace corvane::net
