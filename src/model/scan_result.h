// The complete record of one scan and its parts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/check_metadata.h"
#include "model/discovered_device.h"
#include "model/finding.h"
#include "model/result.h"
#include "model/target.h"
#include "model/time.h"
#include "model/topology.h"

namespace corvane::model {

/// What a scan was asked to do.
struct ScanContext {
  std::optional<std::vector<Target>> Targets;  // [] when the template has none
  std::vector<Target> CloudTargets;
  Time Timestamp;  // the same instant as ScanResult::ScanStartedAt
  std::map<std::string, std::string> Metadata;
  model::Thresholds Thresholds;
  bool Advanced = false;
  std::vector<ProbeConfig> ProbeConfigs;
  std::string ProbeToken;  // secret: no JSON form ever writes it
  std::vector<DiscoveredDevice> DeviceList;

  friend bool operator==(const ScanContext&, const ScanContext&) = default;
};

/// The Args for running checks: the context's lists, Token from ProbeToken, no BackendURL.
Args ToArgs(const ScanContext& context);

struct ScanSummary {
  int64_t Total = 0;
  int64_t Pass = 0;
  int64_t Fail = 0;
  int64_t Warn = 0;
  int64_t Skip = 0;
  int64_t Error = 0;

  friend bool operator==(const ScanSummary&, const ScanSummary&) = default;
};

struct DiagnosticRulePackSummary {
  std::string ID;
  std::string Name;
  std::string Version;
  std::string Kind;
  std::string Source;
  int64_t RuleCount = 0;

  friend bool operator==(const DiagnosticRulePackSummary&,
                         const DiagnosticRulePackSummary&) = default;
};

struct ScanResult {
  std::string SchemaVersion;
  std::string ScanID;
  Time ScanStartedAt;
  Time ScanCompletedAt;
  std::string ScannerVersion;
  std::string TemplateName;
  std::string TemplateVersion;
  std::string Hostname;
  std::string Platform;
  std::string AgentID;
  std::string Mode;
  model::ScanContext ScanContext;
  std::optional<std::vector<CheckMetadata>> AvailableChecks;
  std::vector<DiagnosticRulePackSummary> DiagnosticRulePacks;
  std::optional<std::vector<Finding>> Findings;
  std::optional<std::vector<Result>> ErrorReport;
  ScanSummary Summary;
  std::optional<std::vector<Result>> Results;
  NetworkTopology Topology;
  std::vector<DiscoveredDevice> DeviceList;
  std::string UploadStatus;

  friend bool operator==(const ScanResult&, const ScanResult&) = default;
};

}  // namespace corvane::model
