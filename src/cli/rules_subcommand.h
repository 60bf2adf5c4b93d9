// `corvane rules [-c FILE]` and `corvane rules check PATH...`.
#pragma once

#include "cli/command.h"

namespace corvane::cli {

std::function<int()> SetupRulesCommand(CLI::App& sub, Env& env);

}  // namespace corvane::cli
