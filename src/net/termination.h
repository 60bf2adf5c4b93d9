// Waiting for the signals that ask a server to stop (SIGTERM from the service manager, SIGINT
// from a terminal).
#pragma once

#include <string>

namespace corvane::net {

/// Blocks SIGTERM and SIGINT in the calling thread and in every thread it starts afterwards,
/// so that only WaitForTermination receives them. Call before starting threads.
void BlockTerminationSignals();

/// Waits until SIGTERM or SIGINT arrives and returns its name ("SIGTERM", "SIGINT").
std::string WaitForTermination();

}  // namespace corvane::net
