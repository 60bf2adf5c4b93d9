// Whether the test runs in a network namespace of its own, where only loopback exists and no
// packet can leave the machine (see run_isolated.sh).
#pragma once

namespace corvane::net_peers {

/// True when every network interface is a loopback interface.
bool InIsolatedNetwork();

}  // namespace corvane::net_peers
