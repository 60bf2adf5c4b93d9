/*
 * Turns template YAML into Template records and, on request, lists what in a template would be
 * ignored or could never be used. Parse loads the text with yaml-cpp and Decode fills the record
 * through Fields. When a problems vector is passed, UnknownKeysOf compares the raw document's keys
 * with the schema tables, and TemplateProblems checks the decoded record's check IDs, endpoints
 * and thresholds. Load and LoadBuiltin only fetch text, from a file or from the built-in
 * resources, and hand it to Parse. ListBuiltin names the built-in templates, and RemediationFor
 * looks up text in a decoded template.
 */
#include "templates/template.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <span>

#include "base/nearest.h"
#include "base/quote.h"
#include "base/unicode_text.h"
#include "base/yaml_fields.h"
#include "engine/catalogue.h"
#include "model/provider_text.h"
#include "net/file.h"
#include "resources/resources.h"

namespace corvane::resources {
// The table of built-in template files, which LoadBuiltin searches by path and ListBuiltin names.
std::span<const Entry> corvane_builtin_templates();
}  // namespace corvane::resources

namespace corvane::templates {
namespace {

using yaml::Fields;

// Passed as the element reader for plain string lists: tags, the check lists and cidr_ranges.
std::string Text(const YAML::Node& n, const std::string& path) {
  return yaml::As<std::string>(n, path);
}

// Keys read here must stay in step with kTargetKeys, or UnknownKeysOf reports a key that is in
// fact read; the same holds for each Read function and its table.
model::Target ReadTarget(const YAML::Node& n, const std::string& path) {
  const Fields f(n, path);
  model::Target t;
  f.Set("label", t.Label);
  f.Set("host", t.Host);
  f.Set("port", t.Port);
  f.Set("protocol", t.Protocol);
  f.Set("required", t.Required);
  f.SetList("tags", t.Tags, Text);
  return t;
}

CloudAsset ReadCloudAsset(const YAML::Node& n, const std::string& path) {
  const Fields f(n, path);
  CloudAsset a;
  f.Set("name", a.Name);
  f.Set("host", a.Host);
  f.Set("port", a.Port);
  f.Set("protocol", a.Protocol);
  f.Set("required", a.Required);
  return a;
}

PortRange ReadPortRange(const YAML::Node& n, const std::string& path) {
  const Fields f(n, path);
  PortRange p;
  f.Set("start", p.Start);
  f.Set("end", p.End);
  f.Set("protocol", p.Protocol);
  f.Set("note", p.Note);
  return p;
}

Remediation ReadRemediation(const YAML::Node& n, const std::string& path) {
  const Fields f(n, path);
  Remediation r;
  f.Set("check", r.Check);
  f.Set("target_label", r.TargetLabel);
  f.Set("text", r.Text);
  return r;
}

Template Decode(const YAML::Node& doc) {
  Template t;
  // Thresholds are preset to the defaults before any key is read.
  t.Thresholds = kDefaultThresholds;
  // An empty or null document returns these defaults, with every other field default-constructed;
  // Parse reports it as empty.
  if (!doc || doc.IsNull()) return t;
  const Fields f(doc, "");
  f.Set("name", t.Name);
  f.Set("version", t.Version);
  f.Set("description", t.Description);
  f.Set("author", t.Author);
  f.SetList("targets", t.Targets, ReadTarget);
  const Fields th = f.Map("thresholds");
  th.Set("latency_warn_ms", t.Thresholds.LatencyWarnMS);
  th.Set("latency_fail_ms", t.Thresholds.LatencyFailMS);
  th.Set("jitter_warn_ms", t.Thresholds.JitterWarnMS);
  th.Set("jitter_fail_ms", t.Thresholds.JitterFailMS);
  th.Set("packet_loss_warn_pct", t.Thresholds.PacketLossWarnPct);
  th.Set("packet_loss_fail_pct", t.Thresholds.PacketLossFailPct);
  const Fields vlans = f.Map("vlans");
  vlans.Set("voice", t.VLANs.Voice);
  vlans.Set("data", t.VLANs.Data);
  vlans.Set("management", t.VLANs.Management);
  const Fields checks = f.Map("checks");
  checks.SetList("enabled", t.Checks.Enabled, Text);
  checks.SetList("advanced", t.Checks.Advanced, Text);
  f.SetList("voip_cloud", t.VoIPCloud, ReadCloudAsset);
  f.SetList("cidr_ranges", t.CIDRRanges, Text);
  f.SetList("port_ranges", t.PortRanges, ReadPortRange);
  f.Set("nat_notes", t.NATNotes);
  f.Set("notes", t.Notes);
  f.SetList("remediation", t.Remediation, ReadRemediation);
  return t;
}

// The keys each mapping of the schema defines.
constexpr std::string_view kTopKeys[] = {
    "name",   "version",    "description", "author",      "targets",   "thresholds", "vlans",
    "checks", "voip_cloud", "cidr_ranges", "port_ranges", "nat_notes", "notes",      "remediation"};
// Each table holds the keys that one mapping's reader above sets; a key read there but missing
// here is reported as unknown.
constexpr std::string_view kTargetKeys[] = {"label",    "host",     "port",
                                            "protocol", "required", "tags"};
constexpr std::string_view kThresholdKeys[] = {"latency_warn_ms",      "latency_fail_ms",
                                               "jitter_warn_ms",       "jitter_fail_ms",
                                               "packet_loss_warn_pct", "packet_loss_fail_pct"};
constexpr std::string_view kVLANKeys[] = {"voice", "data", "management"};
constexpr std::string_view kCheckListKeys[] = {"enabled", "advanced"};
constexpr std::string_view kCloudKeys[] = {"name", "host", "port", "protocol", "required"};
constexpr std::string_view kPortRangeKeys[] = {"start", "end", "protocol", "note"};
constexpr std::string_view kRemediationKeys[] = {"check", "target_label", "text"};

// The target protocols some check tests (each check compares them exactly, in lower case).
constexpr std::string_view kProtocols[] = {"https", "sip", "tcp"};

// Reports each key of map that is not in known, prefixed by where; absent nodes and nodes that are
// not maps add nothing.
void UnknownKeys(const YAML::Node& map, std::span<const std::string_view> known,
                 const std::string& where, std::vector<std::string>& out) {
  if (!map || !map.IsMap()) return;
  for (const auto& item : map) {
    // A non-scalar key becomes the empty string and is reported as an unknown key with an empty
    // name.
    const std::string key = item.first.IsScalar() ? item.first.Scalar() : "";
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    // The merge key gets its own message instead of a nearest-key suggestion, and at top level it
    // is labelled "template".
    if (key == "<<") {
      out.push_back(
          fmt::format("{}: YAML merge key \"<<\" is not supported; the values it "
                      "would merge are ignored",
                      where.empty() ? "template" : where));
      continue;
    }
    // At top level the prefix is dropped, so an unknown top key yields just "unknown key", the
    // quoted key, "ignored" and Nearest's pick.
    out.push_back(fmt::format("{}unknown key {} ignored (nearest known key: {})",
                              where.empty() ? "" : where + ": ", Quote(key), Nearest(key, known)));
  }
}

void UnknownKeysInList(const YAML::Node& list, std::span<const std::string_view> known,
                       const char* name, std::vector<std::string>& out) {
  // Each element is checked under a label such as "targets[2]".
  if (!list || !list.IsSequence()) return;
  for (size_t i = 0; i < list.size(); ++i) {
    UnknownKeys(list[i], known, fmt::format("{}[{}]", name, i), out);
  }
}

// Every key of `doc` that the schema does not define, by where it stands.
void UnknownKeysOf(const YAML::Node& doc, std::vector<std::string>& out) {
  // Only the mappings listed below are searched; string lists such as tags are not checked for
  // keys.
  if (!doc || !doc.IsMap()) return;
  UnknownKeys(doc, kTopKeys, "", out);
  UnknownKeysInList(doc["targets"], kTargetKeys, "targets", out);
  UnknownKeys(doc["thresholds"], kThresholdKeys, "thresholds", out);
  UnknownKeys(doc["vlans"], kVLANKeys, "vlans", out);
  UnknownKeys(doc["checks"], kCheckListKeys, "checks", out);
  UnknownKeysInList(doc["voip_cloud"], kCloudKeys, "voip_cloud", out);
  UnknownKeysInList(doc["port_ranges"], kPortRangeKeys, "port_ranges", out);
  UnknownKeysInList(doc["remediation"], kRemediationKeys, "remediation", out);
}

// True for "1.2.3.4:22", "host.example:5060" and "[::1]:22"; false for a bare IPv6 address.
bool hostHasPort(std::string_view host) {
  size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == host.size()) return false;
  std::string_view after = host.substr(colon + 1);
  if (!std::all_of(after.begin(), after.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::string_view before = host.substr(0, colon);
  if (before.starts_with('[')) return before.ends_with(']');
  return before.find(':') == std::string_view::npos;
}

void endpointProblems(const std::string& where, const std::string& host, int64_t port,
                      const std::string& protocol, std::vector<std::string>& out) {
  // TrimSpace makes a host of only spaces count as empty, and such a host is not passed to
  // hostHasPort.
  if (TrimSpace(host).empty()) {
    out.push_back(where + ": host is empty");
  } else if (hostHasPort(host)) {
    out.push_back(
        fmt::format("{}: host {} contains a port; give the port in \"port\"", where, Quote(host)));
  }
  // Port 0, negative ports and ports from 65536 upward are reported.
  if (port < 1 || port > 65535) {
    out.push_back(fmt::format("{}: port {} is outside 1-65535", where, port));
  }
  // The comparison is exact, so "TCP" or "Sip" is reported as tested by no check.
  if (std::find(std::begin(kProtocols), std::end(kProtocols), protocol) == std::end(kProtocols)) {
    out.push_back(
        fmt::format("{}: protocol {} is tested by no check (checks test \"https\", "
                    "\"sip\" and \"tcp\", in lower case)",
                    where, Quote(protocol)));
  }
}

// The index in each message is the position in the list, for example checks.enabled[1].
void checkIDProblems(const std::vector<std::string>& ids, const char* where,
                     std::vector<std::string>& out) {
  const std::span<const std::string_view> known = engine::CheckIDs();
  for (size_t i = 0; i < ids.size(); ++i) {
    if (std::find(known.begin(), known.end(), ids[i]) != known.end()) continue;
    out.push_back(fmt::format("{}[{}]: unknown check ID {} selects nothing (nearest: {})", where, i,
                              Quote(ids[i]), Nearest(ids[i], known)));
  }
}

template <class T>
void thresholdProblems(const char* warn_key, T warn, const char* fail_key, T fail,
                       std::vector<std::string>& out) {
  // Each condition is tested on its own: warn -5 with fail -10 yields both negative messages and
  // the warn-above-fail one.
  if (warn < 0) out.push_back(fmt::format("thresholds.{}: {} is negative", warn_key, warn));
  if (fail < 0) out.push_back(fmt::format("thresholds.{}: {} is negative", fail_key, fail));
  // Equal values pass; warn 300 with fail 200 is reported.
  if (warn > fail) {
    out.push_back(fmt::format("thresholds.{} ({}) is above thresholds.{} ({})", warn_key, warn,
                              fail_key, fail));
  }
}

}  // namespace

// Collects problems in a fixed order: the check lists, remediation checks, targets, cloud assets,
// then the three threshold pairs.
std::vector<std::string> TemplateProblems(const Template& t) {
  std::vector<std::string> out;
  checkIDProblems(t.Checks.Enabled, "checks.enabled", out);
  checkIDProblems(t.Checks.Advanced, "checks.advanced", out);
  // Uses the same lookup as checkIDProblems, but labels each message by the entry's index in
  // remediation.
  for (size_t i = 0; i < t.Remediation.size(); ++i) {
    const std::string& id = t.Remediation[i].Check;
    const std::span<const std::string_view> known = engine::CheckIDs();
    if (std::find(known.begin(), known.end(), id) == known.end()) {
      out.push_back(
          fmt::format("remediation[{}].check: unknown check ID {} is never used "
                      "(nearest: {})",
                      i, Quote(id), Nearest(id, known)));
    }
  }
  for (size_t i = 0; i < t.Targets.size(); ++i) {
    const model::Target& x = t.Targets[i];
    // Targets are labelled by index and quoted label, so two targets with one label stay
    // distinguishable.
    endpointProblems(fmt::format("targets[{}] {}", i, Quote(x.Label)), x.Host, x.Port, x.Protocol,
                     out);
  }
  for (size_t i = 0; i < t.VoIPCloud.size(); ++i) {
    const CloudAsset& x = t.VoIPCloud[i];
    endpointProblems(fmt::format("voip_cloud[{}] {}", i, Quote(x.Name)), x.Host, x.Port, x.Protocol,
                     out);
  }
  const model::Thresholds& th = t.Thresholds;
  thresholdProblems("latency_warn_ms", th.LatencyWarnMS, "latency_fail_ms", th.LatencyFailMS, out);
  thresholdProblems("jitter_warn_ms", th.JitterWarnMS, "jitter_fail_ms", th.JitterFailMS, out);
  thresholdProblems("packet_loss_warn_pct", th.PacketLossWarnPct, "packet_loss_fail_pct",
                    th.PacketLossFailPct, out);
  return out;
}

// Problems are gathered only when problems is given; a YAML load failure returns an error instead.
Expected<Template> Parse(std::string_view yaml, std::vector<std::string>* problems) {
  try {
    const YAML::Node doc = YAML::Load(std::string(yaml));
    Template t = Decode(doc);
    if (problems != nullptr) {
      // Problems are appended after whatever the vector already holds, and unknown keys come
      // before the record checks.
      if (!doc || doc.IsNull()) problems->push_back("the template is empty");
      UnknownKeysOf(doc, *problems);
      std::vector<std::string> more = TemplateProblems(t);
      problems->insert(problems->end(), more.begin(), more.end());
    }
    return t;
  } catch (const YAML::Exception& e) {
    return Fail("parse template: {}", e.what());
  }
}

Expected<Template> Load(const std::string& path, std::vector<std::string>* problems) {
  // The size cap is passed to the read itself, and errors name the path.
  auto text = net::ReadFile(path, kMaxTemplateFileSize);
  if (!text) return Wrap(fmt::format("read template {}", path), text.error());
  return Parse(*text, problems);
}

Expected<Template> LoadBuiltin(std::string_view name) {
  // Looks the name up as "<name>.yaml", so "office" is found as "office.yaml".
  auto doc = resources::Find(resources::corvane_builtin_templates(), std::string(name) + ".yaml");
  if (!doc) return Fail("built-in template {} not found", Quote(name));
  // Placeholders are expanded before parsing, and no problems are gathered for built-in templates.
  return Parse(model::ExpandProviderPlaceholders(*doc));
}

std::vector<std::string> ListBuiltin() {
  constexpr std::string_view kSuffix = ".yaml";
  std::vector<std::string_view> files;
  for (const auto& entry : resources::corvane_builtin_templates()) {
    // Only top-level .yaml entries count; a path containing '/' is left out.
    if (entry.path.ends_with(kSuffix) && entry.path.find('/') == std::string_view::npos) {
      files.push_back(entry.path);
    }
  }
  // Sorting with the suffix puts "a-b.yaml" before "a.yaml", because '-' sorts below '.', so the
  // names come out as "a-b", "a".
  std::sort(files.begin(), files.end());  // by file name, suffix included
  std::vector<std::string> names;
  for (std::string_view f : files) names.emplace_back(f.substr(0, f.size() - kSuffix.size()));
  return names;
}

std::string RemediationFor(const Template& tmpl, std::string_view check_id,
                           std::string_view target_label) {
  for (const Remediation& r : tmpl.Remediation) {
    // The first match in list order wins; an entry with no target label matches any target, so it
    // shadows later label-specific entries for the same check.
    if (r.Check == check_id && (r.TargetLabel.empty() || r.TargetLabel == target_label)) {
      return r.Text;
    }
  }
  // An empty string means no remediation applies.
  return "";
}

}  // namespace corvane::templates
