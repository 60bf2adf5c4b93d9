// Loading the rule packs a configuration names: files, and directories of YAML files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "rules/rule_pack.h"

namespace corvane::rules {

/// True when `name`, in lower case, ends in ".yaml" or ".yml".
bool isYAML(std::string_view name);

/// Reads the whole file (any size) and parses it with the path as source name. Only regular
/// files are read, so that a pipe or device named in a configuration cannot stall a scan.
/// Errors: "read diagnostic rule pack %s: %w" (path, the read error), then those of
/// parseDiagnosticRulePack.
Expected<DiagnosticRulePack> loadDiagnosticRulePackFile(const std::string& path);

/// The files one configured path stands for, as LoadDiagnosticRulePacks takes them: for a
/// directory its YAML files (see below), for anything else the path itself. `path` is used as
/// given (callers trim it). Errors: "load diagnostic rule pack %s: %w",
/// "read diagnostic rule pack dir %s: %w".
Expected<std::vector<std::string>> diagnosticRulePackFiles(const std::string& path);

struct LoadedRulePacks {
  std::vector<DiagnosticRulePack> packs;  // those loaded before the error, if any
  std::optional<Error> error;
};

/// Loads each path in order. A path is trimmed of blanks; an empty one is skipped. A directory
/// contributes each entry directly inside it that is not a directory and whose name passes
/// isYAML, in ascending byte order of the names (subdirectories are not entered); any other
/// path is loaded as a file whatever its name. Stops at the first error:
/// "load diagnostic rule pack %s: %w" (the path cannot be examined),
/// "read diagnostic rule pack dir %s: %w" (the directory cannot be listed), or an error of
/// loadDiagnosticRulePackFile.
LoadedRulePacks LoadDiagnosticRulePacks(const std::vector<std::string>& paths);

}  // namespace corvane::rules
