/*
 * Implements `templates`, which prints the built-in template names, and `templates check`, which
 * loads each named file and reports its problems.
 */
#include "cli/templates_command.h"

#include <fmt/format.h>

#include "base/quote.h"
#include "templates/template.h"

namespace corvane::cli {

int RunTemplatesCheck(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err) {
  if (paths.empty()) {
    err << "templates check: no file given\n";
    return 2;
  }
  // Counts the failed files; every path is still checked, so all problems appear in one run.
  int bad = 0;
  for (const std::string& path : paths) {
    std::vector<std::string> problems;
    auto tmpl = templates::Load(path, &problems);
    if (!tmpl) {
      err << tmpl.error().message << "\n";
      ++bad;
      continue;
    }
    for (const std::string& p : problems) err << path << ": " << p << "\n";
    // A file that loads but has problems counts as bad and gets no ok line.
    if (!problems.empty()) {
      ++bad;
      continue;
    }
    // Example: one target and two cloud endpoints print "(1 target, 2 cloud endpoints)".
    out << fmt::format("ok {}: {} ({} target{}, {} cloud endpoint{})\n", path, Quote(tmpl->Name),
                       tmpl->Targets.size(), tmpl->Targets.size() == 1 ? "" : "s",
                       tmpl->VoIPCloud.size(), tmpl->VoIPCloud.size() == 1 ? "" : "s");
  }
  return bad > 0 ? 1 : 0;
}

std::function<int()> SetupTemplatesCommand(CLI::App& sub, Env& env) {
  auto paths = std::make_shared<std::vector<std::string>>();
  CLI::App* check = sub.add_subcommand(
      "check",
      "Check template files for keys, checks, targets and thresholds a scan would "
      "ignore or misread; exit status 1 if any has a problem");
  check->add_option("files", *paths, "Template files")->required();
  return [paths, check, &env] {
    if (check->parsed()) return RunTemplatesCheck(*paths, env.out, env.err);
    for (const std::string& name : templates::ListBuiltin()) env.out << name << "\n";
    return 0;
  };
}

}  // namespace corvane::cli
