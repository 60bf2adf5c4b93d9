// `corvane scan`: runs one scan and prints a report or the scan's JSON.
#pragma once

#include "cli/command.h"

namespace corvane::cli {

std::function<int()> SetupScanCommand(CLI::App& sub, Env& env);

}  // namespace corvane::cli
