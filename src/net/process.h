// Child processes whose standard output is captured, for the platform's own tools (the
// address and neighbour tables are read from their text output).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"
#include "net/context.h"

namespace corvane::net {

struct ProcessOutput {
  int exit_code = 0;  // the program's exit status; 128 + the signal number when killed
  std::string stdout_text;
};

/// Runs argv[0] (looked up in PATH) with the given arguments, no shell, standard input empty and
/// standard error discarded, and collects its standard output. A non-zero exit status is a
/// value, not an error. When the context ends the child is killed and the context's text is the
/// reason. Output beyond `max_output` bytes kills the child too. Error: "run <argv[0]>:
/// <reason>", for example "run ipconfig: No such file or directory".
Expected<ProcessOutput> RunProcess(const Context& ctx, const std::vector<std::string>& argv,
                                   size_t max_output = 4 << 20);

}  // namespace corvane::net
