/*
 * Builds the table of subcommands and runs the command line. Each entry's setup declares its
 * options on a CLI11 subcommand and hands back a runner, and after parsing only the runner of the
 * parsed subcommand is called.
 */
#include "cli/command.h"
#include "cli/config_command.h"
#include "cli/config_source.h"
#include "cli/rules_subcommand.h"
#include "cli/scan_command.h"
#include "cli/store_subcommands.h"
#include "cli/templates_command.h"
#include "cli/ui_command.h"

namespace corvane::cli {

std::vector<Command> Commands() {
  return {
      {"scan", "Run a network-readiness scan from this machine", SetupScanCommand},
      {"templates", "List the built-in scan templates, or check template files",
       SetupTemplatesCommand},
      {"scans", "List the scans stored on this machine", SetupScansCommand},
      {"upload", "Upload stored scans to the backend", SetupUploadCommand},
      {"rules", "List the diagnostic rules a scan runs, or check rule-pack files",
       SetupRulesCommand},
      {"config", "Show the configuration in force and where it comes from", SetupConfigCommand},
      {"ui", "Serve the scanner's page to a browser on this machine", SetupUiCommand},
  };
}

int RunCommandLine(int argc, char** argv, Env& env) {
  CLI::App app("Corvane: network-readiness scanner for hosted VoIP", "corvane");
  app.require_subcommand(1);
  // Computed only when help is shown: it reads the configuration file.
  app.footer(std::function<std::string()>(DescribeLocations));

  // Setup must run before parse so that the options exist, but running waits until parsing
  // succeeds, so each runner is kept beside its subcommand.
  std::vector<std::pair<CLI::App*, std::function<int()>>> runs;
  for (const Command& command : Commands()) {
    CLI::App* sub = app.add_subcommand(command.name, command.help);
    sub->footer(std::function<std::string()>(DescribeLocations));
    runs.emplace_back(sub, command.setup(*sub, env));
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // Help requests return the status app.exit gives after printing the help.
    return app.exit(e, env.out, env.err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, env.out, env.err);
  } catch (const CLI::ParseError& e) {
    // Any other parse error is printed by app.exit, but the status is always 2.
    app.exit(e, env.out, env.err);
    return 2;
  }
  // require_subcommand(1) admits exactly one subcommand, so at most one runner matches here.
  for (auto& [sub, run] : runs) {
    if (sub->parsed()) return run();
  }
  return 2;
}

}  // namespace corvane::cli
