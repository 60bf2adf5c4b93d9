/*
 * Prints the configuration in force as YAML for `corvane config`. Strings pass through Quote,
 * lists become flow sequences, and the token becomes a YAML comment so only whether it is set
 * shows. The runner loads the file given by -c, or the default place when none is given, and puts
 * the location lines as comments above the values.
 */
#include "cli/config_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/quote.h"
#include "cli/config_source.h"

namespace corvane::cli {
namespace {

// Every value quoted, so that what is printed reads back as the same text.
std::string List(const std::vector<std::string>& items) {
  // Items are joined with a comma and space inside brackets, a YAML flow sequence, so an empty
  // list prints as [].
  std::vector<std::string> quoted;
  for (const std::string& item : items) quoted.push_back(Quote(item));
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

// `text` as YAML comment lines.
std::string Commented(const std::string& text) {
  // A "# " follows every newline, so the text a, newline, b becomes the two lines "# a" and "# b".
  std::string out = "# ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "# ";
  }
  return out + "\n";
}

}  // namespace

std::string DescribeConfig(const config::Config& cfg) {
  const model::PublicServices& s = cfg.PublicServices;
  std::string text;
  text += fmt::format("backend_url: {}\n", Quote(cfg.BackendURL));
  // Only a comment follows the key, so YAML reads the token as null.
  text += fmt::format("token: {}\n", cfg.Token.empty() ? "# not set" : "# set (not shown)");
  text += fmt::format("data_dir: {}\n", Quote(cfg.DataDir));
  text += fmt::format("probe_url: {}\n", Quote(cfg.ProbeURL));
  text += "probes:";
  // An empty list is written as [] so the key does not read back as null.
  if (cfg.Probes.empty()) text += " []";
  text += "\n";
  for (const config::ProbeEntry& p : cfg.Probes) {
    text += fmt::format("  - {{name: {}, url: {}}}{}\n", Quote(p.Name), Quote(p.URL),
                        p.Token.empty() ? "" : "  # own token set (not shown)");
  }
  text += fmt::format("diagnostic_rule_packs: {}\n", List(cfg.DiagnosticRulePacks));
  text += "public_services:\n";
  text += fmt::format("  ntp_servers: {}\n", List(s.NTPServers));
  text += fmt::format("  stun_general: {}\n", Quote(s.STUNGeneral));
  text += fmt::format("  stun_rtp_range: {}\n", Quote(s.STUNRTPRange));
  text += fmt::format("  public_ip_services: {}\n", List(s.PublicIPServices));
  text += fmt::format("  dns_resolvers: {}\n", List(s.DNSResolvers));
  text += fmt::format("  dns_query_name: {}\n", Quote(s.DNSQueryName));
  return text;
}

std::function<int()> SetupConfigCommand(CLI::App& sub, Env& env) {
  // The path lives on the heap because CLI11 writes it during parsing, after this function has
  // returned, and the runner reads it later still.
  auto path = std::make_shared<std::string>();
  sub.add_option("-c,--config", *path, "Configuration file (default: see below)");
  return [&env, path] {
    std::vector<std::string> warnings;
    auto cfg = config::LoadFrom(*path, &warnings);
    for (const std::string& w : warnings) env.err << "warning: config: " << w << "\n";
    // Unlike LoadConfigFor, a failed load is status 1 here even at the default place.
    if (!cfg) {
      env.err << cfg.error().message << "\n";
      return 1;
    }
    env.out << Commented(path->empty() ? DescribeLocations() : "Configuration file: " + *path);
    env.out << DescribeConfig(*cfg);
    return 0;
  };
}

}  // namespace corvane::cli
