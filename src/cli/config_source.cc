#include "cli/config_source.h"

#include <fmt/format.h>

namespace corvane::cli {

config::Config LoadConfigOrWarn(const std::string& path, std::ostream& err) {
  auto cfg = config::LoadFrom(path);
  if (cfg) return *cfg;
  err << "warning: " << cfg.error().message << "; continuing with an empty configuration\n";
  return {};
}

std::string DescribeLocations() {
  config::Environment env = config::Environment::FromProcess();
  config::ConfigPath file = config::DefaultPath(env);
  std::string text = fmt::format("Configuration file: {} ({})\n", file.path, file.origin);
  auto cfg = config::LoadFrom("", env, config::CompiledDefaults());
  auto data = config::DataDirPath(cfg ? *cfg : config::Config{}, env);
  if (data) {
    text += fmt::format("Data directory:     {} ({})\n", data->path, data->origin);
  } else {
    text += fmt::format("Data directory:     unknown ({})\n", data.error().message);
  }
  text += "Environment: CORVANE_TOKEN, CORVANE_BACKEND_URL, CORVANE_PROBE_URL and "
          "CORVANE_RULE_PACKS override the file.";
  return text;
}

}  // namespace corvane::cli
