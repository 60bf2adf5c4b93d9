// `corvane templates`: the built-in template names, one a line.
#pragma once

#include "cli/command.h"

namespace corvane::cli {

std::function<int()> SetupTemplatesCommand(CLI::App& sub, Env& env);

}  // namespace corvane::cli
