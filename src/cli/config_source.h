// Loading the configuration for a command, and telling the user where it comes from.
#pragma once

#include <optional>
#include <string>

#include "cli/command.h"
#include "config/config.h"

namespace corvane::cli {

/// The configuration at `path` (the default place when empty), as the desktop program loads
/// it, with a warning on `err` for each unknown key. A file named by `path` that cannot be read
/// or parsed is an error on `err` and nullopt (the command then exits 1); at the default place
/// it gives a warning and an empty configuration.
std::optional<config::Config> LoadConfigFor(const std::string& path, std::ostream& err);

/// Lines for --help: the configuration file and the data directory in use, and why.
std::string DescribeLocations();

}  // namespace corvane::cli
