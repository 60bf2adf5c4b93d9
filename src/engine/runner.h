// Assembles one complete ScanResult from the selected checks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/manager.h"
#include "model/scan_result.h"
#include "net/context.h"

namespace corvane::engine {

/// What the finishing stages add to a scan after its checks have run.
struct FinishingOutput {
  std::vector<model::Finding> rule_findings;  // appended after the result findings
  model::NetworkTopology topology;
  std::vector<model::CheckMetadata> rule_entries;  // appended after the checks' entries
  std::vector<model::DiagnosticRulePackSummary> packs;
};

/// The finishing stages, given the scan ID, the host name (may be empty), all results and the
/// scan context with its device list filled in. They never fail. The rule packs of the scan
/// are bound into the function by whoever prepares them.
using FinishingStages = std::function<FinishingOutput(
    const std::string& scan_id, const std::string& hostname,
    const std::vector<model::Result>& results, const model::ScanContext& context)>;

struct RunRequest {
  model::Args args;
  std::string template_name;
  std::string template_version;
  std::string scanner_version;
  std::string mode;  // "standard" or "advanced"
};

struct Runner {
  std::vector<std::shared_ptr<const Check>> Checks;  // in catalogue order
  ProgressCallback Progress;                         // may be empty
  FinishingStages Finish;  // may be empty: then no rule output and a bare topology

  /// Runs the checks and assembles the scan. Cancellation is observed between checks; a
  /// cancelled scan is complete in form with the results that exist. Never fails.
  model::ScanResult Run(const net::Context& ctx, const RunRequest& request) const;
};

/// "crv_" + the milliseconds since 1970 in lower-case hex + four random bytes as eight hex
/// digits.
std::string FormatScanID(uint64_t unix_millis, uint32_t random);
std::string NewScanID();

/// The devices of the first "discovery" result with target "arp-scan" whose evidence
/// "devices" reads as a device list; empty when none does.
std::vector<model::DiscoveredDevice> ExtractDeviceList(const std::vector<model::Result>& results);

}  // namespace corvane::engine
