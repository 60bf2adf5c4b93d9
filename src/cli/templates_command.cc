#include "cli/templates_command.h"

#include "templates/template.h"

namespace corvane::cli {

std::function<int()> SetupTemplatesCommand(CLI::App&, Env& env) {
  return [&env] {
    for (const std::string& name : templates::ListBuiltin()) env.out << name << "\n";
    return 0;
  };
}

}  // namespace corvane::cli
