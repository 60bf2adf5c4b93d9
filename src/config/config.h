// The scanner's configuration: "config.yaml" beside the program (or in the user's config
// directory), overridden per field by CORVANE_* environment variables, with build-time
// defaults filling the backend URL, token and probe URL when nothing else sets them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/public_services.h"

namespace corvane::config {

struct ProbeEntry {
  std::string Name;
  std::string URL;
  /// This probe's own token (secret), sent to it instead of the backend token when set, so
  /// that a probe run by someone else never sees the backend's credential.
  std::string Token;

  friend bool operator==(const ProbeEntry&, const ProbeEntry&) = default;
};

struct Config {
  std::string BackendURL;
  std::string Token;    // secret: never logged or shown
  std::string DataDir;  // empty: the program's directory (see DataDirPath)
  std::string ProbeURL;
  std::vector<ProbeEntry> Probes;
  std::vector<std::string> DiagnosticRulePacks;
  /// "public_services:" replaces single entries of the production table.
  model::PublicServices PublicServices = model::DefaultPublicServices();

  friend bool operator==(const Config&, const Config&) = default;
};

/// The three values the build may supply (CMake cache variables), empty unless it does.
struct BuildDefaults {
  std::string BackendURL;
  std::string Token;
  std::string ProbeURL;
};
BuildDefaults CompiledDefaults();

/// Where the program looks for things; the real one comes from Environment::FromProcess.
struct Environment {
  std::map<std::string, std::string> vars;  // only the variables Corvane reads
  std::optional<std::string> executable_dir;
  std::string executable_error;  // why executable_dir is unknown
  std::string working_dir;
  std::function<bool(const std::string&)> dir_writable;  // may this process create files there

  static Environment FromProcess();
  std::string Get(const std::string& name) const;
};

/// Where a configuration file was found, for --help and diagnostics.
struct ConfigPath {
  std::string path;
  std::string origin;  // "program directory", "user config directory", "working directory"
};

/// The config file used when none is named: "config.yaml" in the program's directory; when
/// that does not exist, $XDG_CONFIG_HOME/corvane/config.yaml (~/.config/corvane/) if that
/// does; else the program's directory (or the working directory when the program's path is
/// unknown).
ConfigPath DefaultPath(const Environment& env);

/// Decodes one configuration document. Keys it does not define are ignored; each gets a
/// warning in `*warnings` (when given) that names it and the nearest known key:
/// "unknown key %q ignored (nearest known key: %s)", with " in probes[%d]" after the key for
/// a key of a probe entry. Error: the decoder's text.
Expected<Config> Parse(std::string_view yaml, std::vector<std::string>* warnings = nullptr);

/// Loads `path` (DefaultPath when empty). A missing file at the default place is an empty
/// configuration; a file named by `path` must exist. Then the environment overrides, then the
/// build defaults fill empty fields. Warnings of Parse go to `*warnings` when given.
/// Errors: "read config %s: %w", "parse config %s: %w".
Expected<Config> LoadFrom(const std::string& path, const Environment& env,
                          const BuildDefaults& defaults,
                          std::vector<std::string>* warnings = nullptr);
Expected<Config> LoadFrom(const std::string& path = "",
                          std::vector<std::string>* warnings = nullptr);

/// "data_dir" made absolute; else the program's directory, or $XDG_DATA_HOME/corvane
/// (~/.local/share/corvane) when the program's directory is not writable.
/// Error: "resolve executable path: %w" when the program's path is unknown.
struct DataDir {
  std::string path;
  std::string origin;  // "config", "program directory", "user data directory"
};
Expected<DataDir> DataDirPath(const Config& cfg, const Environment& env);
Expected<std::string> DataDirPath(const Config& cfg);

/// The probe servers to use: "probes" when not empty; else one "primary" entry for the
/// probe URL (file or environment), else for the build default; else none.
std::vector<ProbeEntry> ActiveProbes(const Config& cfg, const BuildDefaults& defaults);
std::vector<ProbeEntry> ActiveProbes(const Config& cfg);

/// A rule-pack list as CORVANE_RULE_PACKS gives it: cut at "," and ";", pieces trimmed,
/// empty pieces dropped.
std::vector<std::string> SplitRulePackPaths(const std::string& text);

}  // namespace corvane::config
