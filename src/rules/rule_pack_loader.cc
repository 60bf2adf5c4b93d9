/*
 * Turns the configured paths into parsed packs. Each path is first expanded to a list of files,
 * where a directory becomes its sorted YAML entries. Each file is then read and parsed in that
 * order. The first failure ends loading, and the packs loaded before it are kept.
 */
#include "rules/rule_pack_loader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/unicode_text.h"
#include "net/file.h"
#include "rules/rule_pack_parser.h"

namespace corvane::rules {
namespace {

namespace fs = std::filesystem;

// The system's description of the error code, e.g. "No such file or directory".
std::string reason(const std::error_code& ec) { return ec.message(); }

}  // namespace

bool isYAML(std::string_view name) {
  // The whole name is lowered, so "B.YAML" and "c.Yml" match; a bare "yaml" has no dot and fails.
  std::string lower = ToLower(name);
  return lower.ends_with(".yaml") || lower.ends_with(".yml");
}

Expected<DiagnosticRulePack> loadDiagnosticRulePackFile(const std::string& path) {
  // A read failure is wrapped with the path, and the path is also the source name in any parse or
  // validation error.
  auto data = net::ReadFile(path);
  if (!data) return Wrap(fmt::format("read diagnostic rule pack {}", path), data.error());
  return parseDiagnosticRulePack(*data, path);
}

Expected<std::vector<std::string>> diagnosticRulePackFiles(const std::string& path) {
  std::error_code ec;
  // std::filesystem::status follows symbolic links, so a link to a directory is listed like a
  // directory.
  fs::file_status st = fs::status(path, ec);
  if (ec) {
    return Wrap(fmt::format("load diagnostic rule pack {}", path),
                Error{fmt::format("stat {}: {}", path, reason(ec))});
  }
  // Anything that is not a directory, such as a regular file or a FIFO, is returned as a single
  // file, and the file reader then decides whether it can be read.
  if (!fs::is_directory(st)) return std::vector<std::string>{path};
  std::vector<std::string> names;
  // The non-throwing overloads are used, so a listing failure lands in ec, ends the loop and is
  // reported just below.
  fs::directory_iterator it(path, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // A separate code keeps a failed type check on one entry from aborting the whole listing; that
    // entry then counts as a non-directory and is kept if its name is YAML.
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    std::string name = it->path().filename().string();
    if (isYAML(name)) names.push_back(std::move(name));
  }
  if (ec) {
    return Wrap(fmt::format("read diagnostic rule pack dir {}", path),
                Error{fmt::format("open {}: {}", path, reason(ec))});
  }
  // Plain std::string ordering is byte order, so "B.YAML" sorts before "a.yml".
  std::sort(names.begin(), names.end());
  std::vector<std::string> files;
  // Each name is joined to the directory path exactly as it was given.
  for (const std::string& name : names) files.push_back((fs::path(path) / name).string());
  return files;
}

LoadedRulePacks LoadDiagnosticRulePacks(const std::vector<std::string>& paths) {
  LoadedRulePacks out;
  for (const std::string& raw : paths) {
    std::string path(TrimSpace(raw));
    if (path.empty()) continue;
    auto files = diagnosticRulePackFiles(path);
    if (!files) {
      // The error ends the load, and the packs already collected stay in `out.packs`.
      out.error = files.error();
      return out;
    }
    for (const std::string& file : *files) {
      auto pack = loadDiagnosticRulePackFile(file);
      if (!pack) {
        out.error = pack.error();
        return out;
      }
      out.packs.push_back(std::move(*pack));
    }
  }
  return out;
}

}  // namespace corvane::rules
