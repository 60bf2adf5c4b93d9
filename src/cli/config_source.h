// Loading the configuration for a command, and telling the user where it comes from.
#pragma once

#include <string>

#include "cli/command.h"
#include "config/config.h"

namespace corvane::cli {

/// The configuration at `path` (the default place when empty), as the desktop program loads
/// it; a file that cannot be read or parsed gives a warning on `err` and an empty
/// configuration.
config::Config LoadConfigOrWarn(const std::string& path, std::ostream& err);

/// Lines for --help: the configuration file and the data directory in use, and why.
std::string DescribeLocations();

}  // namespace corvane::cli
