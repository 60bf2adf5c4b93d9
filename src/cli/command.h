// The subcommands of `corvane`, declared in one table (commands.cc) with their help text.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "log/diag_log.h"
#include "net/context.h"

namespace corvane::cli {

/// What every subcommand may use: the program's context (cancelled by Ctrl-C), the output
/// streams and the diagnostic log.
struct Env {
  net::Context ctx;
  std::ostream& out;
  std::ostream& err;
  log::DiagLog& diag;
};

/// Declares a subcommand's options on `sub` and returns the function that runs it once the
/// command line has been parsed; the function returns the exit status.
using CommandSetup = std::function<std::function<int()>(CLI::App& sub, Env& env)>;

struct Command {
  std::string name;
  std::string help;
  CommandSetup setup;
};

/// The table of subcommands, in the order `corvane --help` lists them.
std::vector<Command> Commands();

/// Parses argv and runs the chosen subcommand. Exit status: the command's own, 2 for a usage
/// error.
int RunCommandLine(int argc, char** argv, Env& env);

}  // namespace corvane::cli
