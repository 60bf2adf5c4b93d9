// `corvane scans` and `corvane upload`: the stored scans from the command line.
#pragma once

#include "cli/command.h"

namespace corvane::cli {

std::function<int()> SetupScansCommand(CLI::App& sub, Env& env);
std::function<int()> SetupUploadCommand(CLI::App& sub, Env& env);

}  // namespace corvane::cli
