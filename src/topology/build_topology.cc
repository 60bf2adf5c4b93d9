/*
 * Builds the scan's topology graph: a scanner node, one node per discovered LAN device linked from
 * it, one node per configured target linked from it, and, when cloud targets exist, an Internet
 * node linked from the scanner with the cloud targets hanging off it. A target's status and
 * evidence come from the results that name it. ResultIndex maps each result's trimmed, lower-cased
 * Target and TargetLabel to result positions, and For looks up the target's candidate spellings,
 * so matching is by exact normalised text. Graph keeps the first node per ID and the first edge
 * per key, so nodes appear in insertion order: scanner, devices, targets, Internet, cloud targets.
 */
#include "topology/build_topology.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>

#include "base/unicode_text.h"
#include "model/time.h"

namespace corvane::topology {
namespace {

// The cap on evidence lines per target node; once six are collected, further matched results add
// nothing.
constexpr size_t kMaxTargetEvidence = 6;

std::string hostPort(const model::Target& t) {
  if (t.Port > 0) return t.Host + ":" + std::to_string(t.Port);
  return t.Host;
}

// Device type to node type and device class.
std::string deviceClass(const std::string& device_type) {
  if (device_type == "voip_phone") return "ip_phone";
  if (device_type == "switch" || device_type == "access_point") return "switch";
  if (device_type == "gateway") return "gateway";
  if (device_type == "server") return "target";
  // Any other value, including an empty type, gives "unknown"; the comparison is case-sensitive.
  return "unknown";
}

// VERIFIED and INFERRED both count as "ok"; the comparison is case-sensitive, and any other
// certainty gives "unknown".
std::string certaintyStatus(const std::string& certainty) {
  if (certainty == "VERIFIED" || certainty == "INFERRED") return "ok";
  if (certainty == "UNCONFIRMED") return "warn";
  return "unknown";
}

std::vector<std::string> targetCandidates(const model::Target& t) {
  std::vector<std::string> raw = {t.Host, t.Label, hostPort(t)};
  if (t.Port > 0) {
    raw.push_back("https://" + t.Host + ":" + std::to_string(t.Port));
    raw.push_back("http://" + t.Host + ":" + std::to_string(t.Port));
  }
  std::vector<std::string> out;
  for (const std::string& c : raw) {
    std::string norm = ToLower(TrimSpace(c));
    if (norm.empty() || std::find(out.begin(), out.end(), norm) != out.end()) continue;
    out.push_back(std::move(norm));
  }
  return out;
}

bool matchesTarget(const model::Target& t, const model::Result& r) {
  const std::vector<std::string> candidates = targetCandidates(t);
  for (const std::string* field : {&r.Target, &r.TargetLabel}) {
    std::string norm = ToLower(TrimSpace(*field));
    if (norm.empty()) continue;
    if (std::find(candidates.begin(), candidates.end(), norm) != candidates.end()) return true;
  }
  return false;
}

// The results that name each target, found through one index of the results' normalised target
// and label texts, so that building the topology is linear in targets and results.
class ResultIndex {
 public:
  explicit ResultIndex(const std::vector<model::Result>& results) : results_(results) {
    for (size_t i = 0; i < results.size(); ++i) {
      for (const std::string* field : {&results[i].Target, &results[i].TargetLabel}) {
        std::string norm = ToLower(TrimSpace(*field));
        if (norm.empty()) continue;
        std::vector<size_t>& list = by_text_[std::move(norm)];
        // Rows are visited in increasing order, so checking only the last entry is enough to stop
        // a result whose Target and TargetLabel normalise to the same text from being listed
        // twice.
        if (list.empty() || list.back() != i) list.push_back(i);
      }
    }
  }

  // The results matching `t` (as matchesTarget decides), in result order.
  std::vector<const model::Result*> For(const model::Target& t) const {
    std::vector<size_t> found;
    for (const std::string& c : targetCandidates(t)) {
      auto it = by_text_.find(c);
      if (it != by_text_.end()) found.insert(found.end(), it->second.begin(), it->second.end());
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<const model::Result*> out;
    out.reserve(found.size());
    for (size_t i : found) out.push_back(&results_[i]);
    return out;
  }

 private:
  // Only a reference is kept, so the results vector must outlive the index and stay unchanged
  // while the index is in use.
  const std::vector<model::Result>& results_;
  std::unordered_map<std::string, std::vector<size_t>> by_text_;
};

// The first fail or error returns at once; otherwise warn overrides ok, and pass upgrades only
// unknown. For example, pass, warn, pass gives "warn".
std::string statusOf(const std::vector<const model::Result*>& matched) {
  std::string status = "unknown";
  for (const model::Result* r : matched) {
    if (r->Status == "fail" || r->Status == "error") return "err";
    if (r->Status == "pass" && status == "unknown") status = "ok";
    if (r->Status == "warn") status = "warn";
  }
  return status;
}

// The same precedence is applied across targets: per-target statuses ok, unknown, warn give
// "warn", and any "err" ends the loop.
std::string targetGroupStatus(const std::vector<model::Target>& targets, const ResultIndex& index) {
  std::string status = "unknown";
  for (const model::Target& t : targets) {
    std::string s = statusOf(index.For(t));
    if (s == "err") return "err";
    if (s == "warn") status = "warn";
    if (s == "ok" && status == "unknown") status = "ok";
  }
  return status;
}

// Results without a summary are skipped and identical "check: summary" lines are kept once; when
// nothing is left, the configured address stands as the only evidence.
std::vector<std::string> targetEvidence(const model::Target& t,
                                        const std::vector<const model::Result*>& matched) {
  std::vector<std::string> out;
  for (const model::Result* r : matched) {
    if (out.size() >= kMaxTargetEvidence) break;
    if (r->Summary.empty()) continue;
    std::string text = r->CheckID + ": " + r->Summary;
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  if (out.empty()) out.push_back("Configured target: " + hostPort(t));
  return out;
}

std::string joined(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// The graph under construction with its de-duplication sets.
struct Graph {
  void AddNode(std::string id, std::string label, std::string type, std::string status,
               std::string source, std::vector<std::string> evidence,
               std::map<std::string, std::string> metadata) {
    // An empty ID is ignored, and a repeated ID is dropped whole, so the first node's label and
    // status stand.
    if (id.empty() || !node_ids.insert(id).second) return;
    nodes.push_back(model::TopologyNode{std::move(id), std::move(label), std::move(type),
                                        std::move(status), std::move(source), std::move(evidence),
                                        std::move(metadata)});
  }

  void AddEdge(std::string from, std::string to, std::string label, std::string type,
               std::string status, std::string source, std::vector<std::string> evidence,
               std::map<std::string, std::string> metadata) {
    if (from.empty() || to.empty()) return;
    // Type and label are part of the key, so the same two nodes can be joined by several edges
    // that differ in protocol label.
    if (!edge_keys.insert(from + ">" + to + ">" + type + ">" + label).second) return;
    // The edge list is created on the first edge only, so a graph without edges leaves t.Edges
    // empty (unset) rather than holding an empty list.
    if (!edges) edges.emplace();
    edges->push_back(model::TopologyEdge{std::move(from), std::move(to), std::move(label),
                                         std::move(type), std::move(status), std::move(source),
                                         std::move(evidence), std::move(metadata)});
  }

  std::vector<model::TopologyNode> nodes;
  std::optional<std::vector<model::TopologyEdge>> edges;  // null until the first edge
  std::set<std::string> node_ids;
  std::set<std::string> edge_keys;
};

void addTargetNodeAndEdge(Graph& g, const std::string& parent, const ResultIndex& index,
                          const std::string& source, const std::string& prefix,
                          const model::Target& t) {
  // A target whose host is blank gets neither a node nor an edge.
  if (TrimSpace(t.Host).empty()) return;
  const std::string id = prefix + safeIDPart(hostPort(t));
  const std::string label = t.Label.empty() ? hostPort(t) : t.Label;
  const std::vector<const model::Result*> matched = index.For(t);
  const std::string status = statusOf(matched);
  const std::vector<std::string> evidence = targetEvidence(t, matched);
  g.AddNode(id, label, topologyTypeForTarget(t), status, source, evidence,
            cleanMetadata({{"host", t.Host},
                           {"port", std::to_string(t.Port)},
                           {"protocol", t.Protocol},
                           {"required", t.Required ? "true" : "false"},
                           {"tags", joined(t.Tags, ",")}}));
  // The protocol is the edge label and the source doubles as the edge type; the edge shares the
  // node's status and evidence.
  g.AddEdge(parent, id, t.Protocol, source, status, source, evidence, {});
}

}  // namespace

// Only the listed characters are replaced, and colons and dots stay, so "Main PBX/1" becomes
// "main_pbx_1".
std::string safeIDPart(std::string_view text) {
  std::string out = ToLower(TrimSpace(text));
  for (char& c : out) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '/' ||
        c == '\\' || c == '#' || c == '?' || c == '&') {
      c = '_';
    }
  }
  return out.empty() ? "unknown" : out;
}

// Tags are read in order and the first one that names a type decides it, so tags ["voip", "pbx"]
// give "sip_endpoint".
std::string topologyTypeForTarget(const model::Target& t) {
  for (const std::string& raw : t.Tags) {
    std::string tag = ToLower(TrimSpace(raw));
    if (tag == "pbx" || tag == "call-server" || tag == "call_server" || tag == "phone-system" ||
        tag == "phone_system") {
      return "pbx";
    }
    if (tag == "sbc" || tag == "sip" || tag == "voip" || tag == "phone" || tag == "trunk") {
      return "sip_endpoint";
    }
  }
  if (ToLower(TrimSpace(t.Protocol)).find("sip") != std::string::npos) return "sip_endpoint";
  return "target";
}

// A linear scan over all results, without the index, with the same matching and precedence as
// BuildTopology uses.
std::string targetStatus(const model::Target& t, const std::vector<model::Result>& results) {
  std::vector<const model::Result*> matched;
  for (const model::Result& r : results) {
    if (matchesTarget(t, r)) matched.push_back(&r);
  }
  return statusOf(matched);
}

std::map<std::string, std::string> cleanMetadata(const std::map<std::string, std::string>& in) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : in) {
    std::string_view v = TrimSpace(value);
    // A "0" or "false" value is dropped whatever its key, so port 0 and required false do not
    // appear.
    if (key.empty() || v.empty() || v == "0" || v == "false") continue;
    out.emplace(key, std::string(v));
  }
  return out;
}

model::NetworkTopology BuildTopology(std::string_view scan_id, std::string_view hostname,
                                     const std::vector<model::Result>& results,
                                     const model::ScanContext& context,
                                     const std::vector<model::DiscoveredDevice>& devices) {
  auto meta = [&](const char* key) -> std::string {
    auto it = context.Metadata.find(key);
    return it == context.Metadata.end() ? "" : it->second;
  };
  const std::string agent = hostname.empty() ? "local-scanner" : std::string(hostname);
  std::string vantage(TrimSpace(meta("vantage")));
  if (vantage.empty()) vantage = "local_lan";

  model::NetworkTopology t;
  t.Version = "1";
  // A zero timestamp is replaced by the current time, so two builds from the same context can
  // differ here.
  t.GeneratedAt = context.Timestamp == model::Time{} ? model::Now() : context.Timestamp;
  t.ScanID = std::string(scan_id);
  t.AgentID = agent;
  t.Vantage = vantage;
  t.Limitations = {
      "Topology is inferred from passive scan context and observed results. Missing links do "
      "not prove devices are absent.",
      "Layer-2 device discovery depends on what the scanner can observe without elevated "
      "privileges.",
  };

  Graph g;
  // The hostname "My PC" gives the ID "agent:my_pc".
  const std::string scanner = "agent:" + safeIDPart(agent);
  std::string label(TrimSpace(meta("hostname")));
  if (label.empty()) label = agent;
  g.AddNode(
      scanner, label, "local", "ok", "scan_context", {},
      cleanMetadata({{"agent_id", agent}, {"vantage", vantage}, {"platform", meta("platform")}}));

  // A device whose IP normalises to an ID already present adds no node or edge, but it is still
  // appended to t.Devices.
  for (const model::DiscoveredDevice& d : devices) {
    if (TrimSpace(d.IP).empty()) continue;
    const std::string id = "device:" + safeIDPart(d.IP);
    const std::string type = deviceClass(d.DeviceType);
    const std::string status = certaintyStatus(d.Certainty);
    const std::vector<std::string> evidence = d.Evidence.value_or(std::vector<std::string>{});
    std::string device_label(TrimSpace(d.Hostname));
    if (device_label.empty()) device_label = std::string(TrimSpace(d.IP));
    g.AddNode(id, device_label, type, status, "passive_discovery", evidence,
              cleanMetadata({{"ip", d.IP},
                             {"mac", d.MAC},
                             {"vendor", d.Vendor},
                             {"device_type", d.DeviceType},
                             {"certainty", d.Certainty},
                             {"confidence_pct", std::to_string(d.ConfidencePct)},
                             {"limitations", d.Limitations}}));
    // The scanner-to-device edge takes the device's certainty status and evidence.
    g.AddEdge(scanner, id, "observed local", "observed_lan", status, "passive_discovery", evidence,
              {});
    t.Devices.push_back(model::TopologyDevice{
        .IP = d.IP,
        .MAC = d.MAC,
        .Hostname = d.Hostname,
        .Vendor = d.Vendor,
        .DeviceClass = type,
        .DeviceType = d.DeviceType,
        .Certainty = d.Certainty,
        .ConfidencePct = d.ConfidencePct,
        .Evidence = evidence,
        .Limitations = d.Limitations,
        .DiscoveryScope = "passive_local",
    });
  }

  // The index is built once over all results and then shared by configured and cloud targets.
  const ResultIndex index(results);
  if (context.Targets) {
    for (const model::Target& target : *context.Targets) {
      addTargetNodeAndEdge(g, scanner, index, "configured_target", "target:", target);
    }
  }

  // The Internet node's status combines all cloud targets, so one failing cloud target marks both
  // the Internet node and the WAN edge "err".
  if (!context.CloudTargets.empty()) {
    const std::string internet = "network:internet";
    const std::string group = targetGroupStatus(context.CloudTargets, index);
    g.AddNode(internet, "Internet / WAN", "internet", group, "scan_context",
              {"Cloud targets are configured as remote endpoints."}, {});
    g.AddEdge(scanner, internet, "wan path", "configured_path", group, "scan_context",
              {"Cloud target checks use the scanner's current network path."}, {});
    for (const model::Target& target : context.CloudTargets) {
      // The "cloud:" prefix gives a host that appears both as a configured target and as a cloud
      // target two separate nodes.
      addTargetNodeAndEdge(g, internet, index, "configured_cloud_target", "cloud:", target);
    }
  }

  t.Nodes = std::move(g.nodes);
  t.Edges = std::move(g.edges);
  return t;
}

}  // namespace corvane::topology
