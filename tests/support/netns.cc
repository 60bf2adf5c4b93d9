/*
 * Detects an all-loopback network and builds the shell prefix that runs a command in a fresh
 * network namespace.
 */
#include "tests/support/netns.h"

#include <algorithm>

#include "net/interfaces.h"

namespace corvane::testing {

bool InIsolatedNetwork() {
  auto list = net::Interfaces();
  return list && std::all_of(list->begin(), list->end(),
                             [](const net::Interface& i) { return i.loopback; });
}

std::string IsolatedCommand(const std::string& command) {
  // The command's words become the inner shell's $0 and $@, which it execs once lo is up.
  return "unshare -rn sh -c 'ip link set lo up && exec \"$0\" \"$@\"' " + command;
}

}  // namespace corvane::testing
