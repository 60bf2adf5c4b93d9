// `corvane rules` and `corvane rules check PATH...`: what pack authors use to see the rules a
// scan will run and to find out why a pack would be dropped, instead of learning it from a
// warning in the diagnostic log.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace corvane::cli {

/// Lists the rules of the built-in packs and of the packs at `pack_paths` (the configured
/// ones), grouped by pack in the order a scan uses them: a pack line (ID, name, version,
/// source, rule count), then one line per rule with its ID, the severity its findings get and
/// its name. When the configured packs do not load, the error goes to `err`, only the built-in
/// packs are listed (as in a scan) and the status is 1; otherwise 0.
int RunRulesList(const std::vector<std::string>& pack_paths, std::ostream& out, std::ostream& err);

/// Loads and validates each file, and each YAML file of each directory, the way a scan selects
/// them, and reports every pack: "ok <file>: <id> (<n> rules)" to `out`, and each error to
/// `err`, also every rule that can never fire (rules::diagnosticRuleProblems; a scan uses such
/// a pack, but the rule is dead). Blank paths are skipped. Status 1 when any path or pack is
/// invalid or has such a problem, 2 when no path is given, else 0.
int RunRulesCheck(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err);

}  // namespace corvane::cli
