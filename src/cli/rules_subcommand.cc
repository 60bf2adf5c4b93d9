/*
 * Registers the `rules` subcommand and its `check` child on a CLI11 app. Parsed values go into a
 * shared RulesOptions, which the returned callable reads after parsing. When `check` was given,
 * the callable validates the named packs. Otherwise it loads the configuration and lists its
 * diagnostic rule packs.
 */
#include "cli/rules_subcommand.h"

#include "cli/config_source.h"
#include "cli/rules_command.h"

namespace corvane::cli {
namespace {

struct RulesOptions {
  std::string config_path;
  std::vector<std::string> check_paths;
};

}  // namespace

std::function<int()> SetupRulesCommand(CLI::App& sub, Env& env) {
  auto opts = std::make_shared<RulesOptions>();
  sub.add_option("-c,--config", opts->config_path,
                 "Configuration file whose rule packs are listed with the built-in ones");
  CLI::App* check = sub.add_subcommand("check",
                                       "Load and validate rule-pack files or directories "
                                       "as a scan would; exit status 1 if any is invalid");
  // required() applies only when `check` itself is used, so a plain `rules` parses without any
  // paths.
  check->add_option("paths", opts->check_paths, "Pack files or directories")->required();
  return [opts, check, &env] {
    if (check->parsed()) return RunRulesCheck(opts->check_paths, env.out, env.err);
    auto cfg = LoadConfigFor(opts->config_path, env.err);
    if (!cfg) return 1;
    return RunRulesList(cfg->DiagnosticRulePacks, env.out, env.err);
  };
}

}  // namespace corvane::cli
