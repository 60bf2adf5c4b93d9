#include "model/scan_fixture.h"

#include <fmt/format.h>

#include "model/json.h"

namespace corvane::model {
namespace {

Time At(const char* text) { return *ParseRFC3339(text); }

}  // namespace

ScanResult FullScanFixture() {
  ScanResult s;
  s.SchemaVersion = "1";
  s.ScanID = "crv_19b2a3c4d5e6f708090";
  s.ScanStartedAt = At("2026-12-15T07:01:02.123456789+01:00");
  s.ScanCompletedAt = At("2026-12-15T07:01:40.5+01:00");
  s.ScannerVersion = "0.1.0";
  s.TemplateName = "bv";
  s.TemplateVersion = "4";
  s.Hostname = "tech-laptop";
  s.Platform = "linux";
  s.AgentID = "tech-laptop";
  s.Mode = "advanced";

  Target sbc{"varo2diro-sbc", "198.18.4.11", 5060, "sip", true, {"sip", "sbc", "voip"}};
  Target cloud{"SBC cproxy1-chi", "198.18.4.10", 5060, "tcp", true, {"cloud"}};
  DiscoveredDevice phone{"10.0.41.20",
                         "00:04:f2:aa:bb:cc",
                         "phone-20.lan",
                         "Poly",
                         "voip_phone",
                         "INFERRED",
                         85,
                         {{"mac prefix 00:04:f2", "sip port open"}},
                         "identity inferred from the address prefix"};
  DiscoveredDevice bare{"10.0.41.1", "", "", "", "unknown", "UNCONFIRMED", 0, std::nullopt, ""};

  ScanContext& c = s.ScanContext;
  c.Targets = std::vector<Target>{sbc};
  c.CloudTargets = {cloud};
  c.Timestamp = s.ScanStartedAt;
  c.Metadata = {{"platform", "linux"}, {"agent_id", "tech-laptop"}, {"mode", "advanced"}};
  c.Thresholds = {150, 300, 50, 100, 1.0, 5.5};
  c.Advanced = true;
  c.ProbeConfigs = {{"primary", "tcp://198.18.0.9:7090"}};
  c.ProbeToken = "secret-probe-token";
  c.DeviceList = {phone, bare};

  Result pass;
  pass.CheckID = "tcp_port";
  pass.CheckName = "TCP Port Reachability";
  pass.Target = "198.18.4.11:5060";
  pass.TargetLabel = "varo2diro-sbc";
  pass.Status = "pass";
  pass.Severity = "critical";
  pass.Certainty = "VERIFIED";
  pass.Mode = "standard";
  pass.Verification = "local";
  pass.Summary = "198.18.4.11:5060 reachable in 12ms";
  pass.Evidence = {{"connected", true}, {"latency_ms", int64_t{12}}};
  pass.StartedAt = At("2026-12-15T07:01:02.2+01:00");
  pass.CompletedAt = At("2026-12-15T07:01:02.212+01:00");
  pass.DurationMS = 12;
  pass.Tags = {"tcp", "sip", "sbc", "voip"};

  Result warn;
  warn.CheckID = "latency";
  warn.CheckName = "Latency and Jitter";
  warn.Target = "198.18.4.11:5060";
  warn.Status = "warn";
  warn.Severity = "high";
  warn.Mode = "standard";
  warn.Summary = "Latency 160ms exceeds warning threshold 150ms";
  warn.Evidence = {{"latency_mean_ms", 160.4},
                   {"jitter_ms", 1.0},
                   {"samples", int64_t{5}},
                   {"method", "tcp_multi_probe"},
                   {"addresses", Value::array({"198.18.4.11", "2001:db8::1"})},
                   {"nested", Value::object({{"b", 1}, {"a", nullptr}, {"B", -2.5e-7}})}};
  warn.Remediation = "Apply QoS.";
  warn.Limitations = "TCP connect time is a proxy for path latency.";
  warn.FollowUp = "Re-run at a quiet hour.";
  warn.StartedAt = At("2026-12-15T06:01:03Z");
  warn.CompletedAt = At("2026-12-15T06:01:04.000000001Z");
  warn.DurationMS = 1000;

  Result discovery;
  discovery.CheckID = "discovery";
  discovery.CheckName = "Network Discovery";
  discovery.Target = "arp-scan";
  discovery.Status = "pass";
  discovery.Severity = "info";
  discovery.Mode = "standard";
  discovery.Verification = "";
  discovery.Summary = "2 devices";
  discovery.Evidence = {{"devices", ToJSONList(c.DeviceList)}, {"device_count", int64_t{2}}};

  s.Results = std::vector<Result>{pass, warn, discovery};
  s.ErrorReport = std::vector<Result>{warn};
  s.Summary = {3, 2, 0, 1, 0, 0};

  Finding f;
  f.ID = "crv_19b2a3c4d5e6f708090::latency::198.18.4.11:5060";
  f.CheckID = "latency";
  f.Severity = "warning";
  f.Title = warn.Summary;
  f.Description = warn.Summary;
  f.Impact = "High latency can degrade voice quality.";
  f.SuggestedActions = std::vector<std::string>{"Apply QoS.", "Re-run at a quiet hour."};
  f.Tags = {"latency", "reliability"};
  f.References = {"RFC 3550"};
  f.Category = "reliability";
  f.Target = warn.Target;
  f.TargetLabel = "sbc";
  f.Status = "warn";
  f.Certainty = "VERIFIED";
  f.Evidence = warn.Evidence;
  Finding rule;
  rule.ID = "crv_19b2a3c4d5e6f708090::pack::rule";
  rule.CheckID = "diagnostic_rule:pack:rule";
  rule.Severity = "info";
  rule.Title = "Created empty";
  rule.SuggestedActions = std::vector<std::string>{};
  Finding never;
  never.ID = "x";
  s.Findings = std::vector<Finding>{f, rule, never};

  CheckMetadata tcp{
      "tcp_port", "TCP Port Reachability", "reliability", "Verifies ports.", "", "", {}, "", false};
  CheckMetadata rmeta{"diagnostic_rule:voip-core-diagnostics:sip_alg",
                      "SIP ALG",
                      "voip",
                      "Detects ALG.",
                      "corvane",
                      "2026.06.14",
                      {"RFC 3261"},
                      "low",
                      true};
  s.AvailableChecks = std::vector<CheckMetadata>{tcp, rmeta};
  s.DiagnosticRulePacks = {{"voip-core-diagnostics", "VoIP Core Diagnostic Signatures",
                            "2026.06.14", "diagnostic_signature_pack", "corvane", 29}};

  NetworkTopology& t = s.Topology;
  t.Version = "1";
  t.GeneratedAt = At("2026-12-15T07:01:40.4+01:00");
  t.ScanID = s.ScanID;
  t.AgentID = "tech-laptop";
  t.Vantage = "local_lan";
  t.Nodes = std::vector<TopologyNode>{{"scanner:tech-laptop",
                                       "tech-laptop",
                                       "scanner",
                                       "healthy",
                                       "local",
                                       {"ran scan"},
                                       {{"platform", "linux"}}},
                                      {"network:internet", "Internet", "internet", "", "", {}, {}}};
  t.Edges = std::vector<TopologyEdge>{{"scanner:tech-laptop",
                                       "network:internet",
                                       "uplink",
                                       "path",
                                       "degraded",
                                       "inferred",
                                       {"latency warn"},
                                       {{"latency_ms", "160"}}}};
  t.Devices = {{"10.0.41.20",
                "00:04:f2:aa:bb:cc",
                "phone-20.lan",
                "Poly",
                "voip_phone",
                "voip_phone",
                "INFERRED",
                85,
                {"mac prefix"},
                "inferred",
                {5060, 443},
                {"sip_alg_path"},
                "arp"}};
  t.Limitations = {"No SNMP data."};
  s.DeviceList = c.DeviceList;
  s.UploadStatus = "queued";
  return s;
}

ScanResult LargeScanFixture(int n) {
  ScanResult s = FullScanFixture();
  std::vector<Result> results;
  const Result& base = s.Results->at(1);
  for (int i = 0; i < n; ++i) {
    Result r = base;
    r.Target = fmt::format("198.18.{}.{}:5060", i / 250, i % 250);
    r.Evidence["samples"] = int64_t{i};
    r.Evidence["latency_mean_ms"] = 10.0 + i / 7.0;
    results.push_back(std::move(r));
  }
  s.Results = results;
  s.ErrorReport = results;
  return s;
}

}  // namespace corvane::model
