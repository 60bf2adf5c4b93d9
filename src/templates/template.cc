#include "templates/template.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "base/quote.h"
#include "resources/resources.h"
#include "model/provider_text.h"

namespace corvane::resources {
std::span<const Entry> corvane_builtin_templates();
}  // namespace corvane::resources

namespace corvane::templates {
namespace {

// Sets `out` from `node[key]` when the key is present; yaml-cpp throws on a wrong type.
template <class T>
void Set(const YAML::Node& node, const char* key, T& out) {
  const YAML::Node v = node[key];
  if (v && !v.IsNull()) out = v.as<T>();
}

template <class T, class F>
void SetList(const YAML::Node& node, const char* key, std::vector<T>& out, F read) {
  const YAML::Node v = node[key];
  if (!v || v.IsNull()) return;
  if (!v.IsSequence()) {
    throw YAML::RepresentationException(v.Mark(), std::string("expected a list for ") + key);
  }
  out.clear();
  for (const YAML::Node& item : v) out.push_back(read(item));
}

std::string Text(const YAML::Node& n) { return n.as<std::string>(); }

void RequireMap(const YAML::Node& n, const char* what) {
  if (n && !n.IsNull() && !n.IsMap()) {
    throw YAML::RepresentationException(n.Mark(), std::string("expected a mapping for ") + what);
  }
}

model::Target ReadTarget(const YAML::Node& n) {
  RequireMap(n, "target");
  model::Target t;
  Set(n, "label", t.Label);
  Set(n, "host", t.Host);
  Set(n, "port", t.Port);
  Set(n, "protocol", t.Protocol);
  Set(n, "required", t.Required);
  SetList(n, "tags", t.Tags, Text);
  return t;
}

CloudAsset ReadCloudAsset(const YAML::Node& n) {
  RequireMap(n, "voip_cloud entry");
  CloudAsset a;
  Set(n, "name", a.Name);
  Set(n, "host", a.Host);
  Set(n, "port", a.Port);
  Set(n, "protocol", a.Protocol);
  Set(n, "required", a.Required);
  return a;
}

PortRange ReadPortRange(const YAML::Node& n) {
  RequireMap(n, "port_ranges entry");
  PortRange p;
  Set(n, "start", p.Start);
  Set(n, "end", p.End);
  Set(n, "protocol", p.Protocol);
  Set(n, "note", p.Note);
  return p;
}

Remediation ReadRemediation(const YAML::Node& n) {
  RequireMap(n, "remediation entry");
  Remediation r;
  Set(n, "check", r.Check);
  Set(n, "target_label", r.TargetLabel);
  Set(n, "text", r.Text);
  return r;
}

Template Decode(const YAML::Node& doc) {
  Template t;
  t.Thresholds = {100, 300, 30, 100, 2.0, 10.0};
  if (!doc || doc.IsNull()) return t;
  RequireMap(doc, "template");
  Set(doc, "name", t.Name);
  Set(doc, "version", t.Version);
  Set(doc, "description", t.Description);
  Set(doc, "author", t.Author);
  SetList(doc, "targets", t.Targets, ReadTarget);
  if (const YAML::Node th = doc["thresholds"]) {
    RequireMap(th, "thresholds");
    Set(th, "latency_warn_ms", t.Thresholds.LatencyWarnMS);
    Set(th, "latency_fail_ms", t.Thresholds.LatencyFailMS);
    Set(th, "jitter_warn_ms", t.Thresholds.JitterWarnMS);
    Set(th, "jitter_fail_ms", t.Thresholds.JitterFailMS);
    Set(th, "packet_loss_warn_pct", t.Thresholds.PacketLossWarnPct);
    Set(th, "packet_loss_fail_pct", t.Thresholds.PacketLossFailPct);
  }
  if (const YAML::Node v = doc["vlans"]) {
    RequireMap(v, "vlans");
    Set(v, "voice", t.VLANs.Voice);
    Set(v, "data", t.VLANs.Data);
    Set(v, "management", t.VLANs.Management);
  }
  if (const YAML::Node c = doc["checks"]) {
    RequireMap(c, "checks");
    SetList(c, "enabled", t.Checks.Enabled, Text);
    SetList(c, "advanced", t.Checks.Advanced, Text);
  }
  SetList(doc, "voip_cloud", t.VoIPCloud, ReadCloudAsset);
  SetList(doc, "cidr_ranges", t.CIDRRanges, Text);
  SetList(doc, "port_ranges", t.PortRanges, ReadPortRange);
  Set(doc, "nat_notes", t.NATNotes);
  Set(doc, "notes", t.Notes);
  SetList(doc, "remediation", t.Remediation, ReadRemediation);
  return t;
}

}  // namespace

Expected<Template> Parse(std::string_view yaml) {
  try {
    return Decode(YAML::Load(std::string(yaml)));
  } catch (const YAML::Exception& e) {
    return Fail("parse template: {}", e.what());
  }
}

Expected<Template> Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("read template {}: {}", path, std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return Fail("read template {}: {}", path, std::strerror(errno));
  return Parse(text.str());
}

Expected<Template> LoadBuiltin(std::string_view name) {
  auto doc = resources::Find(resources::corvane_builtin_templates(),
                             std::string(name) + ".yaml");
  if (!doc) return Fail("built-in template {} not found", Quote(name));
  return Parse(model::ExpandProviderPlaceholders(*doc));
}

std::vector<std::string> ListBuiltin() {
  constexpr std::string_view kSuffix = ".yaml";
  std::vector<std::string_view> files;
  for (const auto& entry : resources::corvane_builtin_templates()) {
    if (entry.path.ends_with(kSuffix) && entry.path.find('/') == std::string_view::npos) {
      files.push_back(entry.path);
    }
  }
  std::sort(files.begin(), files.end());  // by file name, suffix included
  std::vector<std::string> names;
  for (std::string_view f : files) names.emplace_back(f.substr(0, f.size() - kSuffix.size()));
  return names;
}

std::string RemediationFor(const Template& tmpl, std::string_view check_id,
                           std::string_view target_label) {
  for (const Remediation& r : tmpl.Remediation) {
    if (r.Check == check_id && (r.TargetLabel.empty() || r.TargetLabel == target_label)) {
      return r.Text;
    }
  }
  return "";
}

}  // namespace corvane::templates
