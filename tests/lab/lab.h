// A network lab of namespaces for tests that need real peers (a DHCP server, STUN servers, a
// masquerading router): namespaces joined by veth pairs, daemons started inside them, and code
// under test run in a forked child that has entered one namespace. Every namespace and process
// is removed when the Lab is destroyed, also when a test fails. Needs root (as CI runs); tests
// skip themselves otherwise. Nothing of the lab is connected to the machine's own network.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane::testing {

class Lab {
 public:
  /// True when this process may create namespaces (root).
  static bool Available();

  Lab();
  ~Lab();
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  /// Creates a namespace with loopback up and returns its full name (unique per process).
  std::string AddNamespace(const std::string& name);
  /// A veth pair between two namespaces with an address ("10.0.1.2/24", or "" for none) on
  /// each end; both ends are brought up.
  void Link(const std::string& ns_a, const std::string& if_a, const std::string& addr_a,
            const std::string& ns_b, const std::string& if_b, const std::string& addr_b);
  /// A namespace holding the LAN's switch: a bridge br0 that is up.
  std::string AddSwitch(const std::string& name);
  /// Plugs namespace `ns` into the switch: its eth0 (address `addr`, "" for none) joined by a
  /// veth to port `port` of br0.
  void Plug(const std::string& sw, const std::string& port, const std::string& ns,
            const std::string& addr);
  /// Returns once something in the namespace listens on UDP `port` (a daemon just started);
  /// throws when nothing does within 5 seconds.
  void WaitForUDPListener(const std::string& ns, int port);
  /// Runs a shell command line inside the namespace; throws std::runtime_error when it fails.
  void Run(const std::string& ns, const std::string& command);
  /// Starts a program inside the namespace in the background; it is killed (by its process ID)
  /// when the lab is destroyed, or earlier by Stop.
  pid_t Start(const std::string& ns, const std::vector<std::string>& argv);
  void Stop(pid_t pid);
  /// The content of /etc/resolv.conf that RunIn shows the child (default: the machine's).
  void SetResolvConf(const std::string& ns, const std::string& content);

  /// Forks a child that enters the namespace (and sees the namespace's resolv.conf), runs `body`
  /// and hands its returned text back. Throws when the child cannot enter the namespace or dies.
  std::string RunIn(const std::string& ns, const std::function<std::string()>& body);

 private:
  std::string prefix_;
  std::string dir_;
  std::vector<std::string> namespaces_;
  std::vector<pid_t> processes_;
};

}  // namespace corvane::testing
