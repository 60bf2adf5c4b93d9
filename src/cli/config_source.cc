/*
 * Loads the configuration for a command, where a failure is fatal only for a file named on the
 * command line. Also builds the help lines that say which file and data directory are in use,
 * reading the environment and the default file each time it runs.
 */
#include "cli/config_source.h"

#include <fmt/format.h>

namespace corvane::cli {

std::optional<config::Config> LoadConfigFor(const std::string& path, std::ostream& err) {
  std::vector<std::string> warnings;
  auto cfg = config::LoadFrom(path, &warnings);
  for (const std::string& w : warnings) err << "warning: config: " << w << "\n";
  if (cfg) return *cfg;
  if (!path.empty()) {
    err << "error: " << cfg.error().message << "\n";
    return std::nullopt;
  }
  err << "warning: " << cfg.error().message << "; continuing with an empty configuration\n";
  return config::Config{};
}

std::string DescribeLocations() {
  config::Environment env = config::Environment::FromProcess();
  config::ConfigPath file = config::DefaultPath(env);
  std::string text = fmt::format("Configuration file: {} ({})\n", file.path, file.origin);
  // A default file that fails to load still leaves the data directory reported, resolved from an
  // empty Config and the environment.
  auto cfg = config::LoadFrom("", env, config::CompiledDefaults());
  auto data = config::DataDirPath(cfg ? *cfg : config::Config{}, env);
  if (data) {
    text += fmt::format("Data directory:     {} ({})\n", data->path, data->origin);
  } else {
    text += fmt::format("Data directory:     unknown ({})\n", data.error().message);
  }
  text +=
      "Environment: CORVANE_TOKEN, CORVANE_BACKEND_URL, CORVANE_PROBE_URL and "
      "CORVANE_RULE_PACKS override the file.";
  return text;
}

}  // namespace corvane::cli
