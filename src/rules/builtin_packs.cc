/*
 * Collects the embedded rule-pack files, keeps only top-level entries ending in ".yaml", and
 * orders them by path. It expands provider placeholders in each file and parses it into a
 * DiagnosticRulePack, silently dropping any that fail.
 */
#include "rules/builtin_packs.h"

#include <algorithm>
#include <span>

#include "model/provider_text.h"
#include "resources/resources.h"
#include "rules/rule_pack_parser.h"

namespace corvane::resources {
std::span<const Entry> corvane_rules_builtin();  // generated from src/rules/builtin
}

namespace corvane::rules {

std::vector<DiagnosticRulePack> BuiltinDiagnosticRulePacks() {
  std::vector<resources::Entry> files;
  for (const resources::Entry& e : resources::corvane_rules_builtin()) {
    // A path containing '/' lies in a subfolder and is skipped. The suffix test is case-sensitive,
    // so ".YAML" is skipped as well.
    if (e.path.find('/') == std::string_view::npos && e.path.ends_with(".yaml")) {
      files.push_back(e);
    }
  }
  // Sorting by path fixes pack order regardless of embedding order, and that order decides which
  // duplicate pack::rule key fires first during evaluation.
  std::sort(files.begin(), files.end(),
            [](const resources::Entry& a, const resources::Entry& b) { return a.path < b.path; });
  std::vector<DiagnosticRulePack> packs;
  for (const resources::Entry& e : files) {
    auto pack = parseDiagnosticRulePack(model::ExpandProviderPlaceholders(e.data),
                                        "builtin:" + std::string(e.path));
    // A file that fails to parse or validate yields an empty optional and simply contributes no
    // pack.
    if (pack) packs.push_back(std::move(*pack));
  }
  return packs;
}

}  // namespace corvane::rules
