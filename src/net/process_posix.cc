/*
 * Runs a program with posix_spawnp, captures its standard output through a pipe and then reaps its
 * exit status. The parent reads a non-blocking end and waits through WaitReady, so the context can
 * end the run; end of stream arrives once every writer has closed. Each failure after the spawn
 * kills and reaps the child.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "net/process.h"
#include "net/socket_posix.h"

extern char** environ;

namespace corvane::net {
namespace {

using posix::ErrnoText;
using posix::ScopedFd;

// Spawn settings freed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Shell-style status: exit 3 gives 3, death by SIGKILL (9) gives 137, anything else -1.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reaps the child. Waiting on a pidfd keeps the context in charge even when the child closed
// its output but lingers; without pidfd support the wait blocks until the child exits.
Expected<int> Reap(const Context& ctx, pid_t pid) {
  // Through syscall(): glibc's pidfd_open declaration lacks C linkage for C++ before 2.37.
  ScopedFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  // The pidfd turns readable when the child exits, so the context bounds the wait and the waitpid
  // below returns at once; on context end the child is killed and reaped first.
  if (pidfd.get() >= 0) {
    if (auto ready = posix::WaitReady(ctx, pidfd.get(), POLLIN, std::nullopt); !ready) {
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      return std::unexpected(ready.error());
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail("{}", ErrnoText(errno));
  }
  return ExitCode(status);
}

}  // namespace

Expected<ProcessOutput> RunProcess(const Context& ctx, const std::vector<std::string>& argv,
                                   size_t max_output) {
  if (argv.empty() || argv[0].empty()) return Fail("run: no program given");
  const std::string where = "run " + argv[0];
  if (auto err = ctx.Err()) return Wrap(where, *err);

  int pipe_fds[2];
  // O_CLOEXEC keeps the read end out of the child; the dup2 action gives the child its write end
  // as fd 1 without the flag.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return Fail("{}: {}", where, ErrnoText(errno));
  ScopedFd read_end(pipe_fds[0]);
  ScopedFd write_end(pipe_fds[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), 1);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  // The caller may block signals (the interrupt handler does); the child starts clean.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // These signals are set to default even where the parent ignores them, as an ignored disposition
  // would survive the exec.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &setup.actions, &setup.attr, args.data(), environ);
  if (rc != 0) return Fail("{}: {}", where, ErrnoText(rc));
  // The parent's copy of the write end must go, or the read loop would never see end of stream.
  write_end.Reset();
  fcntl(read_end.get(), F_SETFL, O_NONBLOCK);

  ProcessOutput out;
  char buffer[16384];
  while (true) {
    ssize_t n = read(read_end.get(), buffer, sizeof buffer);
    if (n > 0) {
      // Example: max_output 1000 with 990 bytes kept and a 16-byte read gives 1006, which ends the
      // run.
      if (out.stdout_text.size() + static_cast<size_t>(n) > max_output) {
        // The reap uses a fresh Context since ctx may have ended; after SIGKILL the wait is short.
        kill(pid, SIGKILL);
        (void)Reap(Context(), pid);
        return Fail("{}: output exceeds {} bytes", where, max_output);
      }
      out.stdout_text.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      kill(pid, SIGKILL);
      (void)Reap(Context(), pid);
      return Fail("{}: {}", where, ErrnoText(errno));
    }
    if (auto ready = posix::WaitReady(ctx, read_end.get(), POLLIN, std::nullopt); !ready) {
      kill(pid, SIGKILL);
      (void)Reap(Context(), pid);
      return Wrap(where, ready.error());
    }
  }
  // A child may close its output and keep running, so this reap still honours ctx.
  auto code = Reap(ctx, pid);
  if (!code) return Wrap(where, code.error());
  out.exit_code = *code;
  return out;
}

}  // namespace corvane::net
