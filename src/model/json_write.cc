/*
 * Converts scan records to JSON, either as an OrderedJSON tree through ToJSON or as text through
 * WriteScanResult and WriteJSON. Each record type's keys, their order and their omission rules
 * live in a single Fields template, which drives either writer through the same chainable calls.
 * Str, Int, Bool, Time and Object always write; the Omit variants skip empty strings and lists,
 * zero numbers and false; ListOrNull writes null for an unset list. StreamWriter keeps a stack
 * with one flag per open container to place commas and indentation, and writes floats in their
 * shortest round-trip form.
 */
#include <charconv>
#include <cmath>

#include "model/json.h"

namespace corvane::model {
namespace {

// Every record lists its fields once (Fields below); two writers emit them: DomWriter builds a
// JSON tree for callers that need one, StreamWriter writes text straight into a string, which
// is what storing and uploading a scan use.

template <class W>
void Fields(W& w, const Target& v);
template <class W>
void Fields(W& w, const Thresholds& v);
template <class W>
void Fields(W& w, const ProbeConfig& v);
template <class W>
void Fields(W& w, const Result& v);
template <class W>
void Fields(W& w, const Finding& v);
template <class W>
void Fields(W& w, const CheckMetadata& v);
template <class W>
void Fields(W& w, const DiscoveredDevice& v);
template <class W>
void Fields(W& w, const TopologyNode& v);
template <class W>
void Fields(W& w, const TopologyEdge& v);
template <class W>
void Fields(W& w, const TopologyDevice& v);
template <class W>
void Fields(W& w, const NetworkTopology& v);
template <class W>
void Fields(W& w, const ScanContext& v);
template <class W>
void Fields(W& w, const ScanSummary& v);
template <class W>
void Fields(W& w, const DiagnosticRulePackSummary& v);
template <class W>
void Fields(W& w, const ScanResult& v);

// Decides whether DomWriter's Array pushes an element as it is or converts a record through
// ToJSON.
template <class T>
constexpr bool kIsScalar = std::is_same_v<T, std::string> || std::is_arithmetic_v<T>;

// The text nlohmann writes for a value that is not a plain ASCII string; used by both writers
// so their output is the same byte for byte.
std::string DumpValue(const nlohmann::json& v) {
  // Compact form, with non-ASCII UTF-8 left unescaped; with the replace handler, invalid UTF-8
  // becomes U+FFFD instead of raising an exception.
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Each call assigns one key of an ordered object, so the tree's key order is the order in which
// Fields calls appear; nested records are built through ToJSON.
class DomWriter {
 public:
  // Moves the tree out, so each writer yields one result.
  OrderedJSON Done() { return std::move(out_); }

  DomWriter& Str(const char* key, const std::string& v) { return Put(key, v); }
  DomWriter& StrOmit(const char* key, const std::string& v) {
    return v.empty() ? *this : Put(key, v);
  }
  DomWriter& Int(const char* key, int64_t v) { return Put(key, v); }
  DomWriter& IntOmit(const char* key, int64_t v) { return v == 0 ? *this : Put(key, v); }
  // Both 0.0 and -0.0 compare equal to zero and are skipped.
  DomWriter& FloatOmit(const char* key, double v) { return v == 0 ? *this : Put(key, v); }
  DomWriter& Bool(const char* key, bool v) { return Put(key, v); }
  DomWriter& BoolOmit(const char* key, bool v) { return v ? Put(key, v) : *this; }
  DomWriter& Time(const char* key, const model::Time& v) { return Put(key, FormatRFC3339(v)); }
  template <class T>
  DomWriter& Object(const char* key, const T& v) {
    return Put(key, ToJSON(v));
  }
  template <class T>
  DomWriter& ListOmit(const char* key, const std::vector<T>& v) {
    return v.empty() ? *this : Put(key, Array(v));
  }
  template <class T>
  DomWriter& ListOrNull(const char* key, const std::optional<std::vector<T>>& v) {
    // An unset list gives null; a present but empty one gives [].
    return Put(key, v ? Array(*v) : OrderedJSON(nullptr));
  }
  template <class M>
  DomWriter& MapOmit(const char* key, const M& m) {
    if (m.empty()) return *this;
    OrderedJSON obj = OrderedJSON::object();
    for (const auto& [k, v] : m) obj[k] = OrderedJSON(v);  // std::map: ascending byte order
    return Put(key, std::move(obj));
  }

 private:
  template <class V>
  DomWriter& Put(const char* key, V&& v) {
    // Assigning a key that is already present replaces its value in place.
    out_[key] = std::forward<V>(v);
    return *this;
  }
  template <class T>
  static OrderedJSON Array(const std::vector<T>& v) {
    OrderedJSON arr = OrderedJSON::array();
    for (const T& item : v) {
      if constexpr (kIsScalar<T>) {
        arr.push_back(item);
      } else {
        arr.push_back(ToJSON(item));
      }
    }
    return arr;
  }

  OrderedJSON out_ = OrderedJSON::object();
};

// Writes JSON text compactly, or indented like nlohmann's dump(indent) when indent >= 0.
class StreamWriter {
 public:
  // Text is appended to the caller's string, which must outlive the writer.
  StreamWriter(std::string& out, int indent) : out_(out), indent_(indent) {}

  template <class T>
  void Record(const T& v) {
    Open('{');
    Fields(*this, v);
    Close('}');
  }

  StreamWriter& Str(const char* key, const std::string& v) {
    Key(key);
    String(v);
    return *this;
  }
  StreamWriter& StrOmit(const char* key, const std::string& v) {
    return v.empty() ? *this : Str(key, v);
  }
  StreamWriter& Int(const char* key, int64_t v) {
    Key(key);
    Integer(v);
    return *this;
  }
  StreamWriter& IntOmit(const char* key, int64_t v) { return v == 0 ? *this : Int(key, v); }
  StreamWriter& FloatOmit(const char* key, double v) {
    if (v == 0) return *this;
    Key(key);
    Float(v);
    return *this;
  }
  StreamWriter& Bool(const char* key, bool v) {
    Key(key);
    out_ += v ? "true" : "false";
    return *this;
  }
  StreamWriter& BoolOmit(const char* key, bool v) { return v ? Bool(key, v) : *this; }
  StreamWriter& Time(const char* key, const model::Time& v) {
    Key(key);
    String(FormatRFC3339(v));
    return *this;
  }
  template <class T>
  StreamWriter& Object(const char* key, const T& v) {
    Key(key);
    Record(v);
    return *this;
  }
  template <class T>
  StreamWriter& ListOmit(const char* key, const std::vector<T>& v) {
    if (v.empty()) return *this;
    Key(key);
    List(v);
    return *this;
  }
  template <class T>
  StreamWriter& ListOrNull(const char* key, const std::optional<std::vector<T>>& v) {
    Key(key);
    if (v) {
      List(*v);
    } else {
      out_ += "null";
    }
    return *this;
  }
  template <class M>
  StreamWriter& MapOmit(const char* key, const M& m) {
    if (m.empty()) return *this;
    Key(key);
    Open('{');
    for (const auto& [k, v] : m) {
      Key(k);
      // String-valued maps go through String; other mapped types, such as evidence values, go
      // through Value.
      if constexpr (std::is_same_v<typename M::mapped_type, std::string>) {
        String(v);
      } else {
        Value(v);
      }
    }
    Close('}');
    return *this;
  }

 private:
  template <class T>
  void List(const std::vector<T>& v) {
    Open('[');
    for (const T& item : v) {
      Item();
      // Strings are tested first because std::string is not integral; integer lists such as
      // open_ports use Integer, and anything else is written as a record.
      if constexpr (std::is_same_v<T, std::string>) {
        String(item);
      } else if constexpr (std::is_integral_v<T>) {
        Integer(item);
      } else {
        Record(item);
      }
    }
    Close(']');
  }

 public:
  // Any JSON value, with the same number forms as the record fields. Evidence values may nest
  // arbitrarily deep when built in memory, so they are written with an explicit stack rather
  // than by recursion.
  template <class J>
  void Value(const J& root) {
    struct Frame {
      const J* container;
      // The iterator points at the next child still to be written in this container.
      typename J::const_iterator next;
    };
    std::vector<Frame> open;
    auto write = [&](const J& v) {
      switch (v.type()) {
        case nlohmann::json::value_t::object:
        case nlohmann::json::value_t::array:
          Open(v.is_object() ? '{' : '[');
          open.push_back({&v, v.cbegin()});
          return;
        case nlohmann::json::value_t::string:
          String(v.template get_ref<const std::string&>());
          return;
        // Only signed integers land here; unsigned values have their own type and fall to the
        // default case.
        case nlohmann::json::value_t::number_integer:
          Integer(v.template get<int64_t>());
          return;
        case nlohmann::json::value_t::number_float:
          Float(v.template get<double>());
          return;
        // Null, booleans, unsigned integers and any other type take nlohmann's text.
        default:
          out_ += DumpValue(v);
      }
    };
    write(root);
    while (!open.empty()) {
      Frame& top = open.back();
      // A finished container closes before its parent resumes at the parent's next child.
      if (top.next == top.container->cend()) {
        Close(top.container->is_object() ? '}' : ']');
        open.pop_back();
        continue;
      }
      const J& item = *top.next;
      if (top.container->is_object()) {
        Key(top.next.key());
      } else {
        Item();
      }
      // Advancing before write means the parent frame already points at the following sibling when
      // the child's frame is popped.
      ++top.next;
      write(item);  // may grow `open`: `top` is not used after this
    }
  }

 private:
  void Open(char bracket) {
    out_ += bracket;
    // True marks a container that has nothing in it yet.
    empty_.push_back(true);
  }
  // The flag is popped before Newline, so the closing bracket lines up with the outer depth; with
  // indent 2, {"a":1} becomes "{\n  \"a\": 1\n}", while an empty container closes on the same line
  // as "{}" or "[]".
  void Close(char bracket) {
    bool empty = empty_.back();
    empty_.pop_back();
    if (!empty) Newline();
    out_ += bracket;
  }
  // Starts the next element of the innermost list or object.
  void Item() {
    // Only elements after the first get a comma.
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
    Newline();
  }
  void Key(std::string_view key) {
    Item();
    String(key);
    // The indented layout puts a space after the colon, as nlohmann's dump does.
    out_ += indent_ >= 0 ? ": " : ":";
  }
  void Newline() {
    if (indent_ < 0) return;
    out_ += '\n';
    // Indentation is the number of open containers times indent_ spaces.
    out_.append(empty_.size() * static_cast<size_t>(indent_), ' ');
  }
  void Integer(int64_t v) {
    // 24 bytes hold the longest int64 text, the 20 characters of the minimum value.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, end);
  }
  // The shortest text that reads back as the same double ("2", "0.1", "1e+22"); nlohmann's
  // own form would add ".0" to whole numbers. Infinity and NaN have no JSON form: null.
  void Float(double v) {
    if (!std::isfinite(v)) {
      out_ += "null";
      return;
    }
    char buf[32];
    // to_chars with no format or precision writes the shortest text that reads back exactly, for
    // example "2", "1e-07" or "-0".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, end);
  }
  void String(std::string_view s) {
    // Only printable ASCII other than quote and backslash is copied directly; one byte outside
    // that range sends the whole string through nlohmann.
    for (unsigned char c : s) {
      if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
        out_ += DumpValue(std::string(s));  // escapes and invalid UTF-8 handled in one place
        return;
      }
    }
    out_ += '"';
    out_ += s;
    out_ += '"';
  }

  std::string& out_;
  int indent_;
  // Its size is the current nesting depth, which Newline uses for indentation.
  std::vector<bool> empty_;  // per open list or object: nothing written into it yet
};

template <class W>
void Fields(W& w, const Target& v) {
  // The order of these calls is the order of keys in the output, so reordering changes the written
  // bytes and the golden file.
  w.Str("label", v.Label)
      .Str("host", v.Host)
      .Int("port", v.Port)
      .Str("protocol", v.Protocol)
      .Bool("required", v.Required)
      .ListOmit("tags", v.Tags);
}

template <class W>
void Fields(W& w, const Thresholds& v) {
  w.IntOmit("latency_warn_ms", v.LatencyWarnMS)
      .IntOmit("latency_fail_ms", v.LatencyFailMS)
      .IntOmit("jitter_warn_ms", v.JitterWarnMS)
      .IntOmit("jitter_fail_ms", v.JitterFailMS)
      .FloatOmit("packet_loss_warn_pct", v.PacketLossWarnPct)
      .FloatOmit("packet_loss_fail_pct", v.PacketLossFailPct);
}

template <class W>
void Fields(W& w, const ProbeConfig& v) {
  w.Str("name", v.Name).Str("url", v.URL);
}

template <class W>
void Fields(W& w, const Result& v) {
  // mode and verification use Str, so they appear even when empty, unlike the StrOmit fields
  // around them.
  w.Str("check_id", v.CheckID)
      .Str("check_name", v.CheckName)
      .StrOmit("target", v.Target)
      .StrOmit("target_label", v.TargetLabel)
      .Str("status", v.Status)
      .Str("severity", v.Severity)
      .StrOmit("certainty", v.Certainty)
      .Str("mode", v.Mode)
      .Str("verification", v.Verification)
      .Str("summary", v.Summary)
      .MapOmit("evidence", v.Evidence)
      .StrOmit("remediation", v.Remediation)
      .StrOmit("limitations", v.Limitations)
      .StrOmit("follow_up", v.FollowUp)
      .Time("started_at", v.StartedAt)
      .Time("completed_at", v.CompletedAt)
      .Int("duration_ms", v.DurationMS)
      .ListOmit("tags", v.Tags);
}

template <class W>
void Fields(W& w, const Finding& v) {
  // suggested_actions uses ListOrNull, so an unset list is written as null, while tags and
  // references vanish when empty.
  w.Str("id", v.ID)
      .Str("check_id", v.CheckID)
      .Str("severity", v.Severity)
      .Str("title", v.Title)
      .Str("description", v.Description)
      .Str("impact", v.Impact)
      .ListOrNull("suggested_actions", v.SuggestedActions)
      .ListOmit("tags", v.Tags)
      .ListOmit("references", v.References)
      .StrOmit("category", v.Category)
      .StrOmit("target", v.Target)
      .StrOmit("target_label", v.TargetLabel)
      .StrOmit("status", v.Status)
      .StrOmit("certainty", v.Certainty)
      .MapOmit("evidence", v.Evidence);
}

template <class W>
void Fields(W& w, const CheckMetadata& v) {
  w.Str("id", v.ID)
      .Str("name", v.Name)
      .Str("category", v.Category)
      .Str("description", v.Description)
      .StrOmit("source", v.Source)
      .StrOmit("version", v.Version)
      .ListOmit("references", v.References)
      .StrOmit("risk", v.Risk)
      .BoolOmit("requires_approval", v.RequiresApproval);
}

template <class W>
void Fields(W& w, const DiscoveredDevice& v) {
  w.Str("ip", v.IP)
      .StrOmit("mac", v.MAC)
      .StrOmit("hostname", v.Hostname)
      .StrOmit("vendor", v.Vendor)
      .Str("device_type", v.DeviceType)
      .Str("certainty", v.Certainty)
      .Int("confidence_pct", v.ConfidencePct)
      .ListOrNull("evidence", v.Evidence)
      .StrOmit("limitations", v.Limitations);
}

template <class W>
void Fields(W& w, const TopologyNode& v) {
  w.Str("id", v.ID)
      .Str("label", v.Label)
      .Str("type", v.Type)
      .StrOmit("status", v.Status)
      .StrOmit("source", v.Source)
      .ListOmit("evidence", v.Evidence)
      .MapOmit("metadata", v.Metadata);
}

template <class W>
void Fields(W& w, const TopologyEdge& v) {
  w.Str("from", v.From)
      .Str("to", v.To)
      .StrOmit("label", v.Label)
      .StrOmit("type", v.Type)
      .StrOmit("status", v.Status)
      .StrOmit("source", v.Source)
      .ListOmit("evidence", v.Evidence)
      .MapOmit("metadata", v.Metadata);
}

template <class W>
void Fields(W& w, const TopologyDevice& v) {
  w.Str("ip", v.IP)
      .StrOmit("mac", v.MAC)
      .StrOmit("hostname", v.Hostname)
      .StrOmit("vendor", v.Vendor)
      .Str("device_class", v.DeviceClass)
      .StrOmit("device_type", v.DeviceType)
      .StrOmit("certainty", v.Certainty)
      .IntOmit("confidence_pct", v.ConfidencePct)
      .ListOmit("evidence", v.Evidence)
      .StrOmit("limitations", v.Limitations)
      .ListOmit("open_ports", v.OpenPorts)
      .ListOmit("voip_risk_flags", v.VoIPRiskFlags)
      .StrOmit("discovery_scope", v.DiscoveryScope);
}

template <class W>
void Fields(W& w, const NetworkTopology& v) {
  w.Str("version", v.Version)
      .Time("generated_at", v.GeneratedAt)
      .Str("scan_id", v.ScanID)
      .Str("agent_id", v.AgentID)
      .Str("vantage", v.Vantage)
      .ListOrNull("nodes", v.Nodes)
      .ListOrNull("edges", v.Edges)
      .ListOmit("devices", v.Devices)
      .ListOmit("limitations", v.Limitations);
}

template <class W>
void Fields(W& w, const ScanContext& v) {
  // The probe token is not among these keys, so it is not written.
  w.ListOrNull("targets", v.Targets)
      .ListOmit("cloud_targets", v.CloudTargets)
      .Time("timestamp", v.Timestamp)
      .MapOmit("metadata", v.Metadata)
      .Object("thresholds", v.Thresholds)
      .Bool("advanced", v.Advanced)
      .ListOmit("probe_configs", v.ProbeConfigs)
      .ListOmit("device_list", v.DeviceList);
}

template <class W>
void Fields(W& w, const ScanSummary& v) {
  w.Int("total", v.Total)
      .Int("pass", v.Pass)
      .Int("fail", v.Fail)
      .Int("warn", v.Warn)
      .Int("skip", v.Skip)
      .Int("error", v.Error);
}

template <class W>
void Fields(W& w, const DiagnosticRulePackSummary& v) {
  w.Str("id", v.ID)
      .Str("name", v.Name)
      .Str("version", v.Version)
      .Str("kind", v.Kind)
      .Str("source", v.Source)
      .Int("rule_count", v.RuleCount);
}

template <class W>
void Fields(W& w, const ScanResult& v) {
  // When every list is set, this sequence is the full key order of a written scan.
  w.Str("schema_version", v.SchemaVersion)
      .Str("scan_id", v.ScanID)
      .Time("scan_started_at", v.ScanStartedAt)
      .Time("scan_completed_at", v.ScanCompletedAt)
      .Str("scanner_version", v.ScannerVersion)
      .Str("template_name", v.TemplateName)
      .Str("template_version", v.TemplateVersion)
      .Str("hostname", v.Hostname)
      .Str("platform", v.Platform)
      .Str("agent_id", v.AgentID)
      .Str("mode", v.Mode)
      .Object("scan_context", v.ScanContext)
      .ListOrNull("available_checks", v.AvailableChecks)
      .ListOmit("diagnostic_rule_packs", v.DiagnosticRulePacks)
      .ListOrNull("findings", v.Findings)
      .ListOrNull("error_report", v.ErrorReport)
      .Object("summary", v.Summary)
      .ListOrNull("results", v.Results)
      .Object("topology", v.Topology)
      .ListOmit("device_list", v.DeviceList)
      .Str("upload_status", v.UploadStatus);
}

}  // namespace

// Each ToJSON overload follows the same pattern: a fresh DomWriter, this record's Fields, then
// Done.
OrderedJSON ToJSON(const Target& v) {
  DomWriter w;
  Fields(w, v);
  return w.Done();
}

OrderedJSON ToJSON(const Thresholds& v) {
  DomWriter w;
  Fields(w, v);
  return w.Done();
}

OrderedJSON ToJSON(const ProbeConfig& v) {
  DomWriter w;
  Fields(w, v);
  return w.Done();
}

OrderedJSON ToJSON(const Result& v) {
  DomWriter w;
  Fields(w, v);
  return w.Done();
}

OrderedJSON ToJSON(const Finding& v) {
  DomWriter w;
  Fields(w, v);
  return w.Done();
}

OrderedJSON ToJSON(const CheckMetadata& v) {
  DomWriter w;
  Fields(w, v);
  return w.Done();
}

OrderedJSON ToJSON(const DiscoveredDevice& v) {
  DomWriter w;
  Fields(w, v);
  return w.Done();
}

OrderedJSON ToJSON(const TopologyNode& v) {
  DomWriter w;
  Fields(w, v);
  return w.Done();
}

OrderedJSON ToJSON(const TopologyEdge& v) {
  DomWriter w;
  Fields(w, v);
  return w.Done();
}

OrderedJSON ToJSON(const TopologyDevice& v) {
  DomWriter w;
  Fields(w, v);
  return w.Done();
}

OrderedJSON ToJSON(const NetworkTopology& v) {
  DomWriter w;
  Fields(w, v);
  return w.Done();
}

OrderedJSON ToJSON(const ScanContext& v) {
  DomWriter w;
  Fields(w, v);
  return w.Done();
}

OrderedJSON ToJSON(const ScanSummary& v) {
  DomWriter w;
  Fields(w, v);
  return w.Done();
}

OrderedJSON ToJSON(const DiagnosticRulePackSummary& v) {
  DomWriter w;
  Fields(w, v);
  return w.Done();
}

OrderedJSON ToJSON(const ScanResult& v) {
  DomWriter w;
  Fields(w, v);
  return w.Done();
}

std::string WriteJSON(const OrderedJSON& value, int indent) {
  std::string out;
  // Any OrderedJSON is written through Value, so its numbers take the same forms as record fields.
  StreamWriter(out, indent).Value(value);
  return out;
}

std::string WriteScanResult(const ScanResult& scan, int indent) {
  std::string out;
  // Reserving 64 KiB lets output up to that size be appended without reallocating; larger output
  // still grows the string.
  out.reserve(64 * 1024);
  StreamWriter(out, indent).Record(scan);
  return out;
}

}  // namespace corvane::model
