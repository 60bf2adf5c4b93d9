// `corvane templates`: the built-in template names, one a line; `corvane templates check
// FILE...`: what a scan would ignore or misread in template files, for their authors.
#pragma once

#include "cli/command.h"

namespace corvane::cli {

/// Loads each file and reports every problem (templates::Load with problems) on `err` as
/// "<file>: <problem>", a file that does not load with its error, and a clean one on `out` as
/// "ok <file>: %q (<n> targets, <m> cloud endpoints)". Status 1 when any file has a problem or
/// does not load, 2 when no file is given, else 0.
int RunTemplatesCheck(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err);

std::function<int()> SetupTemplatesCommand(CLI::App& sub, Env& env);

}  // namespace corvane::cli
