/*
 * Builds the lab by running the `ip` tool through the shell. Each namespace created and each
 * process started is recorded, so the destructor can kill and reap the processes, then delete the
 * namespaces, then remove the temporary directory. Names carry a PID-based prefix, so concurrent
 * test processes do not collide. RunIn forks a child that joins a namespace with setns, optionally
 * bind-mounts a per-namespace resolv.conf inside a private mount namespace, and sends body's
 * output back through a pipe.
 */
#include "tests/lab/lab.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace corvane::testing {
namespace {

// Wraps the string in single quotes and turns each ' into '\'' (close, escaped quote, reopen).
// Example: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

void shell(const std::string& command) {
  // std::system returns the raw wait status, which is nonzero for a failed start or a nonzero
  // exit. The raw value goes into the message.
  const int rc = std::system(command.c_str());
  if (rc != 0)
    throw std::runtime_error("lab: command failed (" + std::to_string(rc) + "): " + command);
}

}  // namespace

bool Lab::Available() {
  // Requires root and a working `ip netns`.
  return geteuid() == 0 && std::system("ip netns list >/dev/null 2>&1") == 0;
}

// Example: PID 4242 gives the prefix "cv4242-", so AddNamespace("lan") creates "cv4242-lan".
Lab::Lab() : prefix_("cv" + std::to_string(getpid()) + "-") {
  char tmpl[] = "/tmp/corvane-lab-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("lab: mkdtemp failed");
  dir_ = tmpl;
}

Lab::~Lab() {
  // Processes are stopped and reaped before their namespaces are deleted.
  for (pid_t pid : processes_) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  for (const std::string& ns : namespaces_) {
    (void)std::system(("ip netns del " + ns + " 2>/dev/null").c_str());
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string Lab::AddNamespace(const std::string& name) {
  const std::string full = prefix_ + name;
  shell("ip netns add " + full);
  // The namespace is recorded before loopback is brought up, so it is still deleted if that step
  // throws.
  namespaces_.push_back(full);
  shell("ip -n " + full + " link set lo up");
  return full;
}

void Lab::Link(const std::string& ns_a, const std::string& if_a, const std::string& addr_a,
               const std::string& ns_b, const std::string& if_b, const std::string& addr_b) {
  // Each end of the veth pair is created directly in its namespace, so no interface passes through
  // the machine's own namespace.
  shell("ip link add " + if_a + " netns " + ns_a + " type veth peer name " + if_b + " netns " +
        ns_b);
  if (!addr_a.empty()) shell("ip -n " + ns_a + " addr add " + addr_a + " dev " + if_a);
  if (!addr_b.empty()) shell("ip -n " + ns_b + " addr add " + addr_b + " dev " + if_b);
  shell("ip -n " + ns_a + " link set " + if_a + " up");
  shell("ip -n " + ns_b + " link set " + if_b + " up");
}

std::string Lab::AddSwitch(const std::string& name) {
  const std::string sw = AddNamespace(name);
  Run(sw, "ip link add br0 type bridge && ip link set br0 up");
  return sw;
}

void Lab::Plug(const std::string& sw, const std::string& port, const std::string& ns,
               const std::string& addr) {
  // The switch end gets no address. The namespace end is always eth0, so each namespace can be
  // plugged in only once.
  Link(ns, "eth0", addr, sw, port, "");
  Run(sw, "ip link set " + port + " master br0");
}

void Lab::WaitForUDPListener(const std::string& ns, int port) {
  // 100 tries of 0.05 s make about 5 seconds. With -H, ss prints no header, so any line means a
  // listener. The final exit 1 makes Run throw.
  Run(ns, "for i in $(seq 100); do ss -Hlun 'sport = :" + std::to_string(port) +
              "' | grep -q . && exit 0; sleep 0.05; done; exit 1");
}

void Lab::Run(const std::string& ns, const std::string& command) {
  // Quoting hands the whole command line to sh -c as one argument.
  shell("ip netns exec " + ns + " sh -c " + quote(command));
}

pid_t Lab::Start(const std::string& ns, const std::vector<std::string>& argv) {
  std::vector<std::string> full = {"ip", "netns", "exec", ns};
  full.insert(full.end(), argv.begin(), argv.end());
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("lab: fork failed");
  if (pid == 0) {
    std::vector<char*> args;
    for (std::string& a : full) args.push_back(a.data());
    args.push_back(nullptr);
    // stdin and stdout go to /dev/null, while stderr stays with the test's output.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execvp(args[0], args.data());
    // Exit status 127 marks a failed exec.
    _exit(127);
  }
  processes_.push_back(pid);
  return pid;
}

void Lab::Stop(pid_t pid) {
  // A PID this lab did not start is ignored.
  for (auto it = processes_.begin(); it != processes_.end(); ++it) {
    if (*it != pid) continue;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    processes_.erase(it);
    return;
  }
}

void Lab::SetResolvConf(const std::string& ns, const std::string& content) {
  // The file is named after the namespace. RunIn bind-mounts it only if it exists and is readable.
  std::ofstream(dir_ + "/" + ns + ".resolv.conf") << content;
}

std::string Lab::RunIn(const std::string& ns, const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("lab: pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("lab: fork failed");
  if (pid == 0) {
    close(pipe_fds[0]);
    // Entering the namespace must succeed: the body must never run on the machine's network.
    const int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    // Each setup step exits with its own status (90, 91, 92), which the parent reports as the raw
    // wait status.
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(90);
    const std::string resolv = dir_ + "/" + ns + ".resolv.conf";
    if (access(resolv.c_str(), R_OK) == 0) {
      // A new mount namespace with / made private recursively keeps the bind mount from reaching
      // the machine's /etc/resolv.conf.
      if (unshare(CLONE_NEWNS) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        _exit(91);
      }
    }
    const std::string out = body();
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = write(pipe_fds[1], out.data() + done, out.size() - done);
      if (n <= 0) _exit(92);
      done += static_cast<size_t>(n);
    }
    // _exit skips the atexit handlers and stdio flushing of the forked copy of the test process.
    _exit(0);
  }
  // The parent closes its write end, so read returns EOF once the child has exited.
  close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  // The pipe is read to EOF before waitpid, so a child writing more than the pipe buffer holds
  // cannot block forever.
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Any nonzero exit or death by a signal throws, with the raw status in the message.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("lab: child in " + ns + " failed with status " +
                             std::to_string(status));
  }
  return out;
}

}  // namespace corvane::testing
