// Network namespaces for tests: whether a test already runs in one, and the command prefix
// that runs a program in a fresh one where only loopback is up, so that whatever it sends
// cannot leave the machine. Works as root (CI) and, where user namespaces are allowed, as
// an ordinary user.
#pragma once

#include <string>

namespace corvane::testing {

/// True when every network interface is a loopback interface.
bool InIsolatedNetwork();

/// A /bin/sh command line that runs `command` (itself a shell command line: a program and
/// its arguments, already quoted) in a new network namespace with loopback up.
std::string IsolatedCommand(const std::string& command);

}  // namespace corvane::testing
