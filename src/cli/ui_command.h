// `corvane ui`: the desktop program's page in a browser, for machines without a desktop
// session (a headless box reached over SSH, a test browser).
#pragma once

#include "cli/command.h"

namespace corvane::cli {

std::function<int()> SetupUiCommand(CLI::App& sub, Env& env);

}  // namespace corvane::cli
