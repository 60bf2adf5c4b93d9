/*
 * Turns SIGINT and SIGTERM into cancellation: the constructor blocks both signals and reads them
 * from a signal descriptor on a waiter thread, and the destructor wakes that thread through a pipe
 * and joins it.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>

#include "net/terminal.h"

namespace corvane::net {

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

InterruptCanceller::InterruptCanceller(Canceller& canceller) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Blocked signals are queued for the signalfd instead of running their default action; threads
  // started later inherit this mask.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int sfd = signalfd(-1, &set, SFD_CLOEXEC);
  int pipe_fds[2];
  if (sfd < 0 || pipe2(pipe_fds, O_CLOEXEC) != 0) {
    // Without a signal descriptor, fall back to the default action: Ctrl-C ends the program.
    if (sfd >= 0) close(sfd);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return;
  }
  wake_fd_ = pipe_fds[1];
  int stop_fd = pipe_fds[0];
  waiter_ = std::jthread([&canceller, sfd, stop_fd] {
    int interrupts = 0;
    for (;;) {
      pollfd fds[2] = {{sfd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) break;
      signalfd_siginfo info;
      if (read(sfd, &info, sizeof info) != sizeof info) continue;
      // _exit ends the process at once, without running destructors or exit handlers.
      if (++interrupts > 1) _exit(130);
      canceller.Cancel();
    }
    close(sfd);
    close(stop_fd);
  });
}

InterruptCanceller::~InterruptCanceller() {
  if (wake_fd_ >= 0) {
    char one = 1;
    // One byte makes the stop end readable, so the waiter leaves its loop and closes its
    // descriptors before join returns.
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, 1);
    if (waiter_.joinable()) waiter_.join();
    close(wake_fd_);
  }
}

}  // namespace corvane::net
