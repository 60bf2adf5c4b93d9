/*
 * Reads scan records back from JSON. Each record type has a Read overload that wraps its object in
 * an ObjectReader and pulls fields by key. Nested records go through Object and the list helpers.
 * Keys that are not asked for are never looked at, and absent or null fields keep their defaults.
 * A wrong type throws ReadError with a path such as scan_context.targets[2].port; the public
 * functions at the end catch it and add their own prefix. ReadScanResult also bounds nesting depth
 * while parsing.
 */
#include <fmt/format.h>

#include "model/json.h"

namespace corvane::model {
namespace {

using nlohmann::json;

// Thrown inside the readers and caught only by the public functions, so one bad value anywhere
// stops the whole read.
struct ReadError {
  std::string message;
};

// The message joins path, expected kind and JSON type name, for example port: want integer, got
// string.
[[noreturn]] void Bad(const std::string& path, std::string_view want, const json& got) {
  throw ReadError{fmt::format("{}: want {}, got {}", path, want, got.type_name())};
}

// A JSON integer as int64_t; a value above INT64_MAX is refused rather than wrapped.
int64_t ReadInt(const json& v, const std::string& path) {
  // Both signed and unsigned JSON integers pass this test, while a float such as 3.0 is refused.
  if (!v.is_number_integer()) Bad(path, "integer", v);
  // The parser stores integers above INT64_MAX as unsigned, so 9223372036854775808 is caught here;
  // negative values are already signed.
  if (v.is_number_unsigned() && v.get<uint64_t>() > INT64_MAX) Bad(path, "64-bit integer", v);
  return v.get<int64_t>();
}

std::string Join(const std::string& path, std::string_view key) {
  // At the root the path is empty, so summary then total gives summary.total and not
  // .summary.total.
  return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

// Readers of the records, declared ahead because records nest.
void Read(const json& j, const std::string& path, Target& v);
void Read(const json& j, const std::string& path, Thresholds& v);
void Read(const json& j, const std::string& path, ProbeConfig& v);
void Read(const json& j, const std::string& path, Result& v);
void Read(const json& j, const std::string& path, Finding& v);
void Read(const json& j, const std::string& path, CheckMetadata& v);
void Read(const json& j, const std::string& path, DiscoveredDevice& v);
void Read(const json& j, const std::string& path, TopologyNode& v);
void Read(const json& j, const std::string& path, TopologyEdge& v);
void Read(const json& j, const std::string& path, TopologyDevice& v);
void Read(const json& j, const std::string& path, NetworkTopology& v);
void Read(const json& j, const std::string& path, ScanContext& v);
void Read(const json& j, const std::string& path, ScanSummary& v);
void Read(const json& j, const std::string& path, DiagnosticRulePackSummary& v);

// Reads the fields of one JSON object; absent and null fields keep their defaults.
class ObjectReader {
 public:
  ObjectReader(const json& j, std::string path) : j_(j), path_(std::move(path)) {
    // A null record is allowed and reads as all defaults; at the root, where the path is empty,
    // the error names the value instead.
    if (!j_.is_object() && !j_.is_null()) Bad(path_.empty() ? "value" : path_, "object", j_);
  }

  const json* Field(const char* key) const {
    if (!j_.is_object()) return nullptr;
    auto it = j_.find(key);
    // A null field counts as missing, so it keeps its default instead of failing a type check.
    if (it == j_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  std::string PathOf(const char* key) const { return Join(path_, key); }

  void Str(const char* key, std::string& out) const {
    if (const json* v = Field(key)) {
      if (!v->is_string()) Bad(PathOf(key), "string", *v);
      out = v->get<std::string>();
    }
  }
  void Int(const char* key, int64_t& out) const {
    if (const json* v = Field(key)) out = ReadInt(*v, PathOf(key));
  }
  void Float(const char* key, double& out) const {
    if (const json* v = Field(key)) {
      if (!v->is_number()) Bad(PathOf(key), "number", *v);
      // Integers pass too and are converted, so 5 reads as 5.0.
      out = v->get<double>();
    }
  }
  void Bool(const char* key, bool& out) const {
    if (const json* v = Field(key)) {
      if (!v->is_boolean()) Bad(PathOf(key), "boolean", *v);
      out = v->get<bool>();
    }
  }
  void Time(const char* key, model::Time& out) const {
    if (const json* v = Field(key)) {
      if (!v->is_string()) Bad(PathOf(key), "time text", *v);
      auto t = ParseRFC3339(v->get_ref<const std::string&>());
      // Text that does not parse as RFC 3339 fails with the parser's message after the field path.
      if (!t) throw ReadError{fmt::format("{}: {}", PathOf(key), t.error().message)};
      out = *t;
    }
  }
  void Evidence(const char* key, model::Evidence& out) const {
    if (const json* v = Field(key)) {
      if (!v->is_object()) Bad(PathOf(key), "object", *v);
      // Values are copied without a type check, since evidence may hold any JSON value.
      for (const auto& [k, item] : v->items()) out[k] = item;
    }
  }
  void StrMap(const char* key, std::map<std::string, std::string>& out) const {
    if (const json* v = Field(key)) {
      if (!v->is_object()) Bad(PathOf(key), "object", *v);
      for (const auto& [k, item] : v->items()) {
        // Each value must be text; a wrong one is named by its key, as in
        // scan_context.metadata.platform.
        if (!item.is_string()) Bad(Join(PathOf(key), k), "string", item);
        out[k] = item.get<std::string>();
      }
    }
  }
  template <class T>
  void List(const char* key, std::vector<T>& out) const {
    // Absent or null leaves the vector as it is, which is empty on a fresh record.
    if (const json* v = Field(key)) out = ReadArray<T>(*v, PathOf(key));
  }
  template <class T>
  void ListOrNull(const char* key, std::optional<std::vector<T>>& out) const {
    // Absent or null leaves the optional empty, while [] gives an engaged empty list, so the two
    // stay distinct when read back.
    if (const json* v = Field(key)) out = ReadArray<T>(*v, PathOf(key));
  }
  template <class T>
  void Object(const char* key, T& out) const {
    // Dispatches to the Read overload of the field's type, which builds its own ObjectReader on
    // the longer path.
    if (const json* v = Field(key)) Read(*v, PathOf(key), out);
  }

 private:
  template <class T>
  static std::vector<T> ReadArray(const json& v, const std::string& path) {
    if (!v.is_array()) Bad(path, "list", v);
    std::vector<T> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      // Item paths append the index, as in results[3], so a nested error reads results[3].status.
      std::string item_path = fmt::format("{}[{}]", path, i);
      const json& item = v[i];
      T value{};
      // Strings and integers are checked directly; any other element type is treated as a record
      // and read through its Read overload.
      if constexpr (std::is_same_v<T, std::string>) {
        if (!item.is_string()) Bad(item_path, "string", item);
        value = item.get<std::string>();
      } else if constexpr (std::is_same_v<T, int64_t>) {
        value = ReadInt(item, item_path);
      } else {
        Read(item, item_path, value);
      }
      out.push_back(std::move(value));
    }
    return out;
  }

  // Holds a reference, so the reader must not outlive the JSON it reads; each Read overload keeps
  // its reader local.
  const json& j_;
  std::string path_;
};

void Read(const json& j, const std::string& path, Target& v) {
  ObjectReader r(j, path);
  // Fields are read in this order here and in the other overloads, so when several are wrong the
  // first listed is the one reported.
  r.Str("label", v.Label);
  r.Str("host", v.Host);
  r.Int("port", v.Port);
  r.Str("protocol", v.Protocol);
  r.Bool("required", v.Required);
  r.List("tags", v.Tags);
}

void Read(const json& j, const std::string& path, Thresholds& v) {
  ObjectReader r(j, path);
  r.Int("latency_warn_ms", v.LatencyWarnMS);
  r.Int("latency_fail_ms", v.LatencyFailMS);
  r.Int("jitter_warn_ms", v.JitterWarnMS);
  r.Int("jitter_fail_ms", v.JitterFailMS);
  r.Float("packet_loss_warn_pct", v.PacketLossWarnPct);
  r.Float("packet_loss_fail_pct", v.PacketLossFailPct);
}

void Read(const json& j, const std::string& path, ProbeConfig& v) {
  ObjectReader r(j, path);
  r.Str("name", v.Name);
  r.Str("url", v.URL);
}

void Read(const json& j, const std::string& path, Result& v) {
  ObjectReader r(j, path);
  r.Str("check_id", v.CheckID);
  r.Str("check_name", v.CheckName);
  r.Str("target", v.Target);
  r.Str("target_label", v.TargetLabel);
  r.Str("status", v.Status);
  r.Str("severity", v.Severity);
  r.Str("certainty", v.Certainty);
  r.Str("mode", v.Mode);
  r.Str("verification", v.Verification);
  r.Str("summary", v.Summary);
  r.Evidence("evidence", v.Evidence);
  r.Str("remediation", v.Remediation);
  r.Str("limitations", v.Limitations);
  r.Str("follow_up", v.FollowUp);
  r.Time("started_at", v.StartedAt);
  r.Time("completed_at", v.CompletedAt);
  r.Int("duration_ms", v.DurationMS);
  r.List("tags", v.Tags);
}

void Read(const json& j, const std::string& path, Finding& v) {
  ObjectReader r(j, path);
  r.Str("id", v.ID);
  r.Str("check_id", v.CheckID);
  r.Str("severity", v.Severity);
  r.Str("title", v.Title);
  r.Str("description", v.Description);
  r.Str("impact", v.Impact);
  r.ListOrNull("suggested_actions", v.SuggestedActions);
  r.List("tags", v.Tags);
  r.List("references", v.References);
  r.Str("category", v.Category);
  r.Str("target", v.Target);
  r.Str("target_label", v.TargetLabel);
  r.Str("status", v.Status);
  r.Str("certainty", v.Certainty);
  r.Evidence("evidence", v.Evidence);
}

void Read(const json& j, const std::string& path, CheckMetadata& v) {
  ObjectReader r(j, path);
  r.Str("id", v.ID);
  r.Str("name", v.Name);
  r.Str("category", v.Category);
  r.Str("description", v.Description);
  r.Str("source", v.Source);
  r.Str("version", v.Version);
  r.List("references", v.References);
  r.Str("risk", v.Risk);
  r.Bool("requires_approval", v.RequiresApproval);
}

void Read(const json& j, const std::string& path, DiscoveredDevice& v) {
  ObjectReader r(j, path);
  r.Str("ip", v.IP);
  r.Str("mac", v.MAC);
  r.Str("hostname", v.Hostname);
  r.Str("vendor", v.Vendor);
  r.Str("device_type", v.DeviceType);
  r.Str("certainty", v.Certainty);
  r.Int("confidence_pct", v.ConfidencePct);
  r.ListOrNull("evidence", v.Evidence);
  r.Str("limitations", v.Limitations);
}

void Read(const json& j, const std::string& path, TopologyNode& v) {
  ObjectReader r(j, path);
  r.Str("id", v.ID);
  r.Str("label", v.Label);
  r.Str("type", v.Type);
  r.Str("status", v.Status);
  r.Str("source", v.Source);
  r.List("evidence", v.Evidence);
  r.StrMap("metadata", v.Metadata);
}

void Read(const json& j, const std::string& path, TopologyEdge& v) {
  ObjectReader r(j, path);
  r.Str("from", v.From);
  r.Str("to", v.To);
  r.Str("label", v.Label);
  r.Str("type", v.Type);
  r.Str("status", v.Status);
  r.Str("source", v.Source);
  r.List("evidence", v.Evidence);
  r.StrMap("metadata", v.Metadata);
}

void Read(const json& j, const std::string& path, TopologyDevice& v) {
  ObjectReader r(j, path);
  r.Str("ip", v.IP);
  r.Str("mac", v.MAC);
  r.Str("hostname", v.Hostname);
  r.Str("vendor", v.Vendor);
  r.Str("device_class", v.DeviceClass);
  r.Str("device_type", v.DeviceType);
  r.Str("certainty", v.Certainty);
  r.Int("confidence_pct", v.ConfidencePct);
  r.List("evidence", v.Evidence);
  r.Str("limitations", v.Limitations);
  r.List("open_ports", v.OpenPorts);
  r.List("voip_risk_flags", v.VoIPRiskFlags);
  r.Str("discovery_scope", v.DiscoveryScope);
}

void Read(const json& j, const std::string& path, NetworkTopology& v) {
  ObjectReader r(j, path);
  r.Str("version", v.Version);
  r.Time("generated_at", v.GeneratedAt);
  r.Str("scan_id", v.ScanID);
  r.Str("agent_id", v.AgentID);
  r.Str("vantage", v.Vantage);
  // Nodes and edges keep null apart from an empty list, while devices and limitations do not.
  r.ListOrNull("nodes", v.Nodes);
  r.ListOrNull("edges", v.Edges);
  r.List("devices", v.Devices);
  r.List("limitations", v.Limitations);
}

void Read(const json& j, const std::string& path, ScanContext& v) {
  ObjectReader r(j, path);
  // Only targets keeps null apart from an empty list among the lists of the context.
  r.ListOrNull("targets", v.Targets);
  r.List("cloud_targets", v.CloudTargets);
  r.Time("timestamp", v.Timestamp);
  r.StrMap("metadata", v.Metadata);
  // A nested record read through its own overload, so its errors read as scan_context.thresholds
  // followed by the field.
  r.Object("thresholds", v.Thresholds);
  r.Bool("advanced", v.Advanced);
  r.List("probe_configs", v.ProbeConfigs);
  r.List("device_list", v.DeviceList);
}

void Read(const json& j, const std::string& path, ScanSummary& v) {
  ObjectReader r(j, path);
  r.Int("total", v.Total);
  r.Int("pass", v.Pass);
  r.Int("fail", v.Fail);
  r.Int("warn", v.Warn);
  r.Int("skip", v.Skip);
  r.Int("error", v.Error);
}

void Read(const json& j, const std::string& path, DiagnosticRulePackSummary& v) {
  ObjectReader r(j, path);
  r.Str("id", v.ID);
  r.Str("name", v.Name);
  r.Str("version", v.Version);
  r.Str("kind", v.Kind);
  r.Str("source", v.Source);
  r.Int("rule_count", v.RuleCount);
}

void Read(const json& j, const std::string& path, ScanResult& v) {
  ObjectReader r(j, path);
  r.Str("schema_version", v.SchemaVersion);
  r.Str("scan_id", v.ScanID);
  r.Time("scan_started_at", v.ScanStartedAt);
  r.Time("scan_completed_at", v.ScanCompletedAt);
  r.Str("scanner_version", v.ScannerVersion);
  r.Str("template_name", v.TemplateName);
  r.Str("template_version", v.TemplateVersion);
  r.Str("hostname", v.Hostname);
  r.Str("platform", v.Platform);
  r.Str("agent_id", v.AgentID);
  r.Str("mode", v.Mode);
  r.Object("scan_context", v.ScanContext);
  r.ListOrNull("available_checks", v.AvailableChecks);
  r.List("diagnostic_rule_packs", v.DiagnosticRulePacks);
  // Findings, error report and results keep null apart from an empty list, as Runner leaves them
  // null when a run produced none.
  r.ListOrNull("findings", v.Findings);
  r.ListOrNull("error_report", v.ErrorReport);
  r.Object("summary", v.Summary);
  r.ListOrNull("results", v.Results);
  r.Object("topology", v.Topology);
  r.List("device_list", v.DeviceList);
  r.Str("upload_status", v.UploadStatus);
}

}  // namespace

Expected<ScanResult> ReadScanResult(std::string_view text) {
  json j;
  try {
    // The parser keeps its own stack, but copying and freeing a tree recurse once per level;
    // stopping at kMaxJSONDepth keeps that far from the end of the stack.
    j = json::parse(text.begin(), text.end(), [](int depth, json::parse_event_t, json&) {
      if (depth > kMaxJSONDepth) {
        // Thrown from the parse callback, so parsing stops at the first level too deep; it is
        // caught below together with the parser's own errors.
        throw ReadError{fmt::format("nested deeper than {} levels", kMaxJSONDepth)};
      }
      // Returning true keeps every value; the callback only guards depth and filters nothing.
      return true;
    });
  } catch (const json::exception& e) {
    // Every error of the parser: syntax, and numbers out of range such as 1e400.
    return Fail("parse scan: {}", e.what());
  } catch (const ReadError& e) {
    return Fail("parse scan: {}", e.message);
  }
  // Needed because ObjectReader accepts null, so the text null would otherwise read as an
  // all-default scan; an array fails here with want object, got array.
  if (!j.is_object()) return Fail("read scan: want object, got {}", j.type_name());
  try {
    ScanResult scan;
    // Field paths start at the top-level keys, as in summary.total.
    Read(j, "", scan);
    return scan;
  } catch (const ReadError& e) {
    return Fail("read scan: {}", e.message);
  }
}

Expected<Result> ResultFromJSON(const json& j) {
  try {
    Result r;
    // A null value reads as a default Result, since only fields that are present have their types
    // checked.
    Read(j, "", r);
    return r;
  } catch (const ReadError& e) {
    return Fail("read result: {}", e.message);
  }
}

Expected<std::vector<DiscoveredDevice>> DevicesFromJSON(const json& j) {
  // Unlike the record readers, this refuses null rather than reading it as empty.
  if (!j.is_array()) return Fail("read devices: want list, got {}", j.type_name());
  try {
    std::vector<DiscoveredDevice> out;
    for (size_t i = 0; i < j.size(); ++i) {
      DiscoveredDevice d;
      // Paths start with the index, as in [2].ip; one bad device fails the whole list, and
      // ExtractDeviceList then skips that result.
      Read(j[i], fmt::format("[{}]", i), d);
      out.push_back(std::move(d));
    }
    return out;
  } catch (const ReadError& e) {
    return Fail("read devices: {}", e.message);
  }
}

}  // namespace corvane::model
