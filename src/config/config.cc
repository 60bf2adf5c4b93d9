/*
 * Turns config.yaml into a Config and layers the other sources on top of it. LoadFrom picks the
 * file, using DefaultPath when none is named, and Parse and Decode read it, warning about unknown
 * keys. Non-empty CORVANE_* variables then override single fields, and BuildDefaults fill the
 * backend URL, token and probe URL left empty. Every function reads process state only through an
 * Environment, which FromProcess captures once, so tests can pass a made-up one. DataDirPath and
 * ActiveProbes derive further values from a loaded Config.
 */
#include "config/config.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

#include "base/nearest.h"
#include "base/quote.h"
#include "base/yaml_fields.h"
#include "config/build_defaults.h"
#include "net/file.h"
#include "net/system.h"

namespace corvane::config {
namespace fs = std::filesystem;

namespace {

// FromProcess copies only these names into Environment::vars, so a variable read through
// Environment::Get must be listed here or it always reads as empty.
constexpr const char* kReadVars[] = {
    "CORVANE_TOKEN",
    "CORVANE_BACKEND_URL",
    "CORVANE_PROBE_URL",
    "CORVANE_RULE_PACKS",
    "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",
    "HOME",
};

// These lists feed WarnUnknownKeys only. A key decoded below but missing from its list would still
// take effect, yet it would be warned about as unknown.
constexpr std::string_view kTopKeys[] = {"backend_url",    "token",  "data_dir",
                                         "probe_url",      "probes", "diagnostic_rule_packs",
                                         "public_services"};
constexpr std::string_view kProbeKeys[] = {"name", "url", "token"};
constexpr std::string_view kPublicServiceKeys[] = {"ntp_servers",    "stun_general",
                                                   "stun_rtp_range", "public_ip_services",
                                                   "dns_resolvers",  "dns_query_name"};

// A warning for each key of `map` that is not in `known`, naming the nearest known key.
void WarnUnknownKeys(const YAML::Node& map, std::span<const std::string_view> known,
                     std::string_view where, std::vector<std::string>* warnings) {
  // No warnings vector means the caller wants none, and a node that is not a map has no keys to
  // check.
  if (warnings == nullptr || !map.IsMap()) return;
  for (const auto& item : map) {
    // A key that is not a scalar, such as a list used as a key, is checked and reported under an
    // empty name.
    const std::string key = item.first.IsScalar() ? item.first.Scalar() : "";
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    warnings->push_back(fmt::format("unknown key {}{} ignored (nearest known key: {})", Quote(key),
                                    where, Nearest(key, known)));
  }
}

// Each key given replaces that entry of the table; a list replaces the whole list, and an empty
// list is refused because it would silently switch the check that uses it off.
model::PublicServices DecodePublicServices(const yaml::Fields& fields, model::PublicServices s) {
  // A list key is read only when present, into a fresh vector, so an empty list is reported
  // through Fail with its key path, e.g. "public_services.dns_resolvers: expected a non-empty
  // list".
  auto list = [&](const char* key, std::vector<std::string>& out) {
    if (!fields.Has(key)) return;
    std::vector<std::string> v;
    fields.Set(key, v);
    if (v.empty()) fields.Fail(key, "expected a non-empty list");
    out = std::move(v);
  };
  list("ntp_servers", s.NTPServers);
  // Set leaves the value already in `s` when the key is absent, so a file giving only
  // stun_rtp_range keeps the production stun_general.
  fields.Set("stun_general", s.STUNGeneral);
  fields.Set("stun_rtp_range", s.STUNRTPRange);
  list("public_ip_services", s.PublicIPServices);
  list("dns_resolvers", s.DNSResolvers);
  fields.Set("dns_query_name", s.DNSQueryName);
  return s;
}

ProbeEntry DecodeProbe(const YAML::Node& node, const std::string& path,
                       std::vector<std::string>* warnings) {
  const yaml::Fields fields(node, path);
  // Checked before any field is read, so a list item that is not a map is reported as, for
  // example, "probes[1]: expected a mapping".
  if (!node.IsMap()) yaml::Throw(node, path, "expected a mapping");
  // `where` becomes " in probes[0]", which WarnUnknownKeys puts between the quoted key and
  // "ignored".
  WarnUnknownKeys(node, kProbeKeys, " in " + path, warnings);
  ProbeEntry e;
  fields.Set("name", e.Name);
  fields.Set("url", e.URL);
  fields.Set("token", e.Token);
  return e;
}

Config Decode(const YAML::Node& doc, std::vector<std::string>* warnings) {
  Config c;
  // An empty file, or a document that is only null, yields a default Config whose PublicServices
  // already holds the production table.
  if (!doc || doc.IsNull()) return c;
  const yaml::Fields fields(doc, "");
  // All top-level warnings are pushed before the probes are decoded. A typo inside probes[0] is
  // therefore listed after every top-level typo, whatever its place in the file.
  WarnUnknownKeys(doc, kTopKeys, "", warnings);
  fields.Set("backend_url", c.BackendURL);
  fields.Set("token", c.Token);
  fields.Set("data_dir", c.DataDir);
  fields.Set("probe_url", c.ProbeURL);
  fields.SetList("probes", c.Probes, [&](const YAML::Node& item, const std::string& path) {
    return DecodeProbe(item, path, warnings);
  });
  fields.Set("diagnostic_rule_packs", c.DiagnosticRulePacks);
  if (fields.Has("public_services")) {
    // Decoding starts from c.PublicServices, so only the keys given replace entries. Its
    // unknown-key warnings come after the top-level and probe ones.
    c.PublicServices = DecodePublicServices(fields.Map("public_services"), c.PublicServices);
    WarnUnknownKeys(doc["public_services"], kPublicServiceKeys, " in public_services", warnings);
  }
  return c;
}

// Returns $<xdg_var>/corvane, or $HOME/<home_suffix>/corvane when the XDG variable is empty or
// unset. For example, HOME=/home/tech with ".local/share" gives /home/tech/.local/share/corvane.
// It is empty when HOME is empty too, and callers take that as no user directory.
std::string UserDir(const Environment& env, const char* xdg_var, const char* home_suffix) {
  std::string base = env.Get(xdg_var);
  if (base.empty()) {
    std::string home = env.Get("HOME");
    if (home.empty()) return "";
    base = (fs::path(home) / home_suffix).string();
  }
  return (fs::path(base) / "corvane").string();
}

}  // namespace

BuildDefaults CompiledDefaults() {
  return {generated::kDefaultBackendURL, generated::kDefaultToken, generated::kDefaultProbeURL};
}

Environment Environment::FromProcess() {
  Environment env;
  for (const char* name : kReadVars) {
    // An unset variable gets no entry, and Get then returns an empty string, exactly as for a
    // variable set to empty.
    if (const char* v = std::getenv(name)) env.vars[name] = v;
  }
  if (auto exe = net::ExecutablePath()) {
    env.executable_dir = fs::path(*exe).parent_path().string();
  } else {
    // Kept so that DataDirPath can say why it has no program directory.
    env.executable_error = exe.error().message;
  }
  std::error_code ec;
  // On failure the error code is ignored and working_dir is left empty, so paths joined to it stay
  // relative.
  env.working_dir = fs::current_path(ec).string();
  env.dir_writable = net::DirectoryWritable;
  return env;
}

std::string Environment::Get(const std::string& name) const {
  auto it = vars.find(name);
  return it == vars.end() ? "" : it->second;
}

ConfigPath DefaultPath(const Environment& env) {
  // With no program path there is nowhere to search, and the working directory's file is returned
  // whether or not it exists.
  if (!env.executable_dir) {
    return {(fs::path(env.working_dir) / "config.yaml").string(), "working directory"};
  }
  ConfigPath beside{(fs::path(*env.executable_dir) / "config.yaml").string(), "program directory"};
  std::error_code ec;
  // A filesystem error from exists counts as the file being absent.
  if (fs::exists(beside.path, ec)) return beside;
  std::string user = UserDir(env, "XDG_CONFIG_HOME", ".config");
  if (!user.empty()) {
    std::string path = (fs::path(user) / "config.yaml").string();
    if (fs::exists(path, ec)) return {path, "user config directory"};
  }
  // When neither file exists, the program directory is reported, so a missing default file is
  // named at the place searched first.
  return beside;
}

Expected<Config> Parse(std::string_view yaml, std::vector<std::string>* warnings) {
  try {
    return Decode(YAML::Load(std::string(yaml)), warnings);
  } catch (const YAML::Exception& e) {
    return Fail("{}", e.what());
  }
}

Expected<Config> LoadFrom(const std::string& path_arg, const Environment& env,
                          const BuildDefaults& defaults, std::vector<std::string>* warnings) {
  const std::string path = path_arg.empty() ? DefaultPath(env).path : path_arg;
  Config cfg;
  // Only a missing entry lets the default path be skipped. Any other status error, such as no
  // permission, falls through to ReadFile, which reports it.
  std::error_code missing;
  (void)fs::status(path, missing);
  // Only the default place may be absent: a file the user named is meant to be used.
  if (missing != std::errc::no_such_file_or_directory || !path_arg.empty()) {
    auto text = net::ReadFile(path);
    if (!text) return Wrap(fmt::format("read config {}", path), text.error());
    auto parsed = Parse(*text, warnings);
    if (!parsed) return Wrap("parse config " + path, parsed.error());
    cfg = std::move(*parsed);
  }

  // Order of layers: file values first, then non-empty environment values replace them, then build
  // defaults fill whatever is still empty. A variable set to empty therefore never clears a file
  // value.
  if (auto v = env.Get("CORVANE_TOKEN"); !v.empty()) cfg.Token = v;
  if (auto v = env.Get("CORVANE_BACKEND_URL"); !v.empty()) cfg.BackendURL = v;
  if (auto v = env.Get("CORVANE_PROBE_URL"); !v.empty()) cfg.ProbeURL = v;
  if (auto v = env.Get("CORVANE_RULE_PACKS"); !v.empty()) {
    // The whole list is replaced, not extended. A value of only separators and spaces, such as "
    // ;, ", replaces it with an empty list.
    cfg.DiagnosticRulePacks = SplitRulePackPaths(v);
  }

  // Only these three fields have build defaults, so DataDir and Probes stay empty when nothing
  // sets them.
  if (cfg.BackendURL.empty()) cfg.BackendURL = defaults.BackendURL;
  if (cfg.Token.empty()) cfg.Token = defaults.Token;
  if (cfg.ProbeURL.empty()) cfg.ProbeURL = defaults.ProbeURL;
  return cfg;
}

Expected<Config> LoadFrom(const std::string& path, std::vector<std::string>* warnings) {
  return LoadFrom(path, Environment::FromProcess(), CompiledDefaults(), warnings);
}

Expected<DataDir> DataDirPath(const Config& cfg, const Environment& env) {
  if (!cfg.DataDir.empty()) {
    fs::path p(cfg.DataDir);
    // A relative data_dir is taken from the working directory, not from the config file's
    // directory. lexically_normal then folds "." and "..", so "../x" from /srv gives /x.
    if (p.is_relative()) p = fs::path(env.working_dir) / p;
    return DataDir{p.lexically_normal().string(), "config"};
  }
  if (!env.executable_dir) {
    // Without the program's path the fallback chain cannot start, even when XDG_DATA_HOME is set.
    return Wrap("resolve executable path", Error{env.executable_error});
  }
  // A missing dir_writable callback counts as not writable. When no user directory can be formed
  // (neither XDG_DATA_HOME nor HOME), the program directory is returned even if it is not
  // writable.
  if (!env.dir_writable || !env.dir_writable(*env.executable_dir)) {
    std::string user = UserDir(env, "XDG_DATA_HOME", ".local/share");
    if (!user.empty()) return DataDir{user, "user data directory"};
  }
  return DataDir{*env.executable_dir, "program directory"};
}

Expected<std::string> DataDirPath(const Config& cfg) {
  auto dir = DataDirPath(cfg, Environment::FromProcess());
  // Only the path is passed on; the origin is dropped.
  if (!dir) return std::unexpected(dir.error());
  return dir->path;
}

std::vector<ProbeEntry> ActiveProbes(const Config& cfg, const BuildDefaults& defaults) {
  // A non-empty probes list wins over every probe URL. The single-URL forms are named "primary"
  // and carry an empty probe token.
  if (!cfg.Probes.empty()) return cfg.Probes;
  if (!cfg.ProbeURL.empty()) return {{"primary", cfg.ProbeURL}};
  if (!defaults.ProbeURL.empty()) return {{"primary", defaults.ProbeURL}};
  return {};
}

std::vector<ProbeEntry> ActiveProbes(const Config& cfg) {
  return ActiveProbes(cfg, CompiledDefaults());
}

std::vector<std::string> SplitRulePackPaths(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The loop runs while start <= size so that the piece after the last separator is also visited.
  // "a," visits "a" and then an empty piece, and empty text is visited once and yields nothing.
  while (start <= text.size()) {
    size_t end = text.find_first_of(",;", start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    constexpr const char* kSpace = " \t\r\n\v\f";
    size_t b = piece.find_first_not_of(kSpace);
    if (b != std::string::npos) {
      // Only the ends are trimmed, so "/x y/z.yaml" keeps its inner space. "/p/one.yaml;; /p/two
      // ," gives "/p/one.yaml" and "/p/two".
      out.push_back(piece.substr(b, piece.find_last_not_of(kSpace) - b + 1));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace corvane::config
