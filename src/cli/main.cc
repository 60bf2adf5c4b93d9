// corvane: the scanner's command line.
#include <iostream>

#include "cli/command.h"
#include "log/diag_log.h"
#include "net/context.h"
#include "net/terminal.h"

int main(int argc, char** argv) {
  corvane::net::Canceller cancel;
  // Lives for the whole run so that Ctrl-C cancels the context every subcommand receives through
  // env.
  corvane::net::InterruptCanceller interrupts(cancel);
  corvane::log::DiagLog diag(std::cerr);
  corvane::cli::Env env{cancel.context(), std::cout, std::cerr, diag};
  return corvane::cli::RunCommandLine(argc, argv, env);
}
