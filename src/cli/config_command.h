// `corvane config [-c FILE]`: the configuration in force, as YAML a user can copy into
// config.yaml, with where it came from. The token is shown only as set or not set.
#pragma once

#include <string>

#include "cli/command.h"
#include "config/config.h"

namespace corvane::cli {

/// The values of `cfg` in config.yaml form, the token replaced by whether one is set.
std::string DescribeConfig(const config::Config& cfg);

std::function<int()> SetupConfigCommand(CLI::App& sub, Env& env);

}  // namespace corvane::cli
