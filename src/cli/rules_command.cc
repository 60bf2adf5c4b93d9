/*
 * Implements `corvane rules` and `corvane rules check`. Listing prints the built-in packs and then
 * the configured ones, each as a pack line over its rules. Checking walks every non-blank path,
 * loads each pack file it yields and lints it, counting every path or file that fails toward
 * status 1.
 */
#include "cli/rules_command.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/quote.h"
#include "base/unicode_text.h"
#include "rules/builtin_packs.h"
#include "rules/rule_finding.h"
#include "rules/rule_pack_lint.h"
#include "rules/rule_pack_loader.h"

namespace corvane::cli {
namespace {

void listPack(const rules::DiagnosticRulePack& pack, std::ostream& out) {
  // Pack texts come from files: made printable so they cannot drive the terminal.
  out << fmt::format("{}  {}  version {}  source {}  {} rule{}\n", Printable(pack.ID),
                     Printable(pack.Name), Printable(pack.Version),
                     pack.Source.empty() ? "-" : Printable(pack.Source), pack.Rules.size(),
                     pack.Rules.size() == 1 ? "" : "s");
  size_t id_width = 0;
  // The ID column is as wide as the longest printable ID in the pack: with long_rule_id (12
  // characters) and r2, r2 is padded to 12.
  for (const auto& r : pack.Rules) id_width = std::max(id_width, Printable(r.ID).size());
  for (const auto& r : pack.Rules) {
    out << fmt::format("  {:<{}}  {:<8}  {}\n", Printable(r.ID), id_width,
                       rules::normalizeRuleSeverity(r.Severity), Printable(r.Name));
  }
}

}  // namespace

int RunRulesList(const std::vector<std::string>& pack_paths, std::ostream& out, std::ostream& err) {
  for (const auto& pack : rules::BuiltinDiagnosticRulePacks()) listPack(pack, out);
  rules::LoadedRulePacks loaded = rules::LoadDiagnosticRulePacks(pack_paths);
  // Configured packs load all or nothing: on error none of them is listed, while the built-in
  // packs were already printed.
  if (loaded.error) {
    err << "diagnostic rule pack load failed: " << loaded.error->message << "\n"
        << "scans use the built-in packs only; run `corvane rules check` on the configured "
           "paths for every error\n";
    return 1;
  }
  for (const auto& pack : loaded.packs) listPack(pack, out);
  return 0;
}

int RunRulesCheck(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err) {
  bool any_path = false;
  int invalid = 0;
  for (const std::string& raw : paths) {
    // Blank entries are skipped and do not count as a given path.
    std::string path(TrimSpace(raw));
    if (path.empty()) continue;
    any_path = true;
    auto files = rules::diagnosticRulePackFiles(path);
    if (!files) {
      err << files.error().message << "\n";
      ++invalid;
      continue;
    }
    // A path with no YAML files is reported on out and is not an error.
    if (files->empty()) out << path << ": no YAML files, nothing to load\n";
    for (const std::string& file : *files) {
      auto pack = rules::loadDiagnosticRulePackFile(file);
      if (!pack) {
        err << pack.error().message << "\n";
        ++invalid;
        continue;
      }
      std::vector<std::string> problems = rules::diagnosticRuleProblems(*pack, file);
      for (const std::string& p : problems) err << p << "\n";
      // A pack counts once however many problems it has, and it gets no ok line.
      if (!problems.empty()) {
        ++invalid;
        continue;
      }
      out << fmt::format("ok {}: {} ({} rule{})\n", file, pack->ID, pack->Rules.size(),
                         pack->Rules.size() == 1 ? "" : "s");
    }
  }
  // Checked after the loop, so status 2 means every entry was blank.
  if (!any_path) {
    err << "rules check: no path given\n";
    return 2;
  }
  return invalid > 0 ? 1 : 0;
}

}  // namespace corvane::cli
