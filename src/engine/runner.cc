/*
 * Builds one complete scan record from a run request. Run makes a scan ID, copies the request into
 * a ScanContext and lets a Manager run the checks. It then writes the arp-scan device list into
 * that context before the optional finishing stages read it. Rule findings and rule catalogue
 * entries go after those of the checks. The summary and error report are taken from the result
 * list before it is moved into the scan.
 */
#include "engine/runner.h"

#include <fmt/format.h>

#include <chrono>
#include <random>

#include "engine/result_findings.h"
#include "model/enums.h"
#include "model/json.h"
#include "net/system.h"

namespace corvane::engine {

// The time part is written without padding and the random part is padded to eight digits, so
// 0x19b2a3c4d5e and 0xab01 give crv_19b2a3c4d5e0000ab01.
std::string FormatScanID(uint64_t unix_millis, uint32_t random) {
  return fmt::format("crv_{:x}{:08x}", unix_millis, random);
}

std::string NewScanID() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // Stays zero when the random source cannot be opened or read, so the ID then carries only the
  // time.
  uint32_t random = 0;
  try {
    std::random_device source;  // the system's cryptographic source on Linux
    random = source();
  } catch (const std::exception&) {
    // The random part only separates scans started in the same millisecond.
  }
  return FormatScanID(static_cast<uint64_t>(ms), random);
}

std::vector<model::DiscoveredDevice> ExtractDeviceList(const std::vector<model::Result>& results) {
  for (const model::Result& r : results) {
    if (r.CheckID != "discovery" || r.Target != "arp-scan") continue;
    auto it = r.Evidence.find("devices");
    if (it == r.Evidence.end()) continue;
    // Evidence that does not read as a device list is skipped and the search goes on, so a later
    // arp-scan result can still supply the list.
    if (auto devices = model::DevicesFromJSON(it->second)) return *devices;
  }
  return {};
}

namespace {

model::NetworkTopology BareTopology(const std::string& scan_id, const std::string& hostname,
                                    const model::ScanContext& context) {
  model::NetworkTopology t;
  t.Version = "1";
  t.GeneratedAt = context.Timestamp;
  t.ScanID = scan_id;
  // An empty host name falls back to a fixed agent label here, while Run stores the host name as
  // the scan's AgentID unchanged.
  t.AgentID = hostname.empty() ? "local-scanner" : hostname;
  t.Vantage = "local_lan";
  return t;
}

model::ScanSummary Summarize(const std::vector<model::Result>& results) {
  model::ScanSummary s;
  s.Total = static_cast<int64_t>(results.size());
  for (const model::Result& r : results) {
    namespace st = model::status;
    // Each status is compared on its own, and any other status, such as info, counts in Total
    // only. Six results with one info give Total 6 and 1 in each of the five counters.
    if (r.Status == st::kPass) ++s.Pass;
    if (r.Status == st::kFail) ++s.Fail;
    if (r.Status == st::kWarn) ++s.Warn;
    if (r.Status == st::kSkip) ++s.Skip;
    if (r.Status == st::kError) ++s.Error;
  }
  return s;
}

}  // namespace

model::ScanResult Runner::Run(const net::Context& ctx, const RunRequest& request) const {
  const std::string scan_id = NewScanID();
  const std::string hostname = net::Hostname().value_or("");
  const model::Time started = model::Now();
  const std::string platform(net::PlatformName());

  model::ScanContext context;
  context.Targets = request.args.Targets;
  context.CloudTargets = request.args.CloudTargets;
  context.Thresholds = request.args.Thresholds;
  context.Advanced = request.args.Advanced;
  context.ProbeConfigs = request.args.ProbeConfigs;
  context.Timestamp = started;
  context.Metadata = {
      {"platform", platform},
      {"vantage", "local_lan"},
      {"agent_id", hostname},
      {"hostname", hostname},
      {"scanner_version", request.scanner_version},
      {"template_name", request.template_name},
      {"template_version", request.template_version},
      {"mode", request.mode},
  };
  context.ProbeToken = request.args.Token;

  Manager manager{Checks, Progress, request.args.BackendURL, request.args.Services};
  ManagerOutput ran = manager.Run(ctx, scan_id, context);  // a cancellation error is expected

  // Filled before Finish runs because the finishing stages read the device list from this context.
  context.DeviceList = ExtractDeviceList(ran.results);

  // Stays null when the checks produced no findings list; a list is created below only when there
  // are rule findings to hold.
  std::optional<std::vector<model::Finding>> findings = std::move(ran.findings);
  std::vector<model::CheckMetadata> available = manager.AvailableChecks();
  model::ScanResult scan;
  // Without finishing stages the scan gets no rule findings, entries or packs, and a topology with
  // only its header fields.
  if (Finish) {
    FinishingOutput finished = Finish(scan_id, hostname, ran.results, context);
    if (!finished.rule_findings.empty()) {
      if (!findings) findings.emplace();
      findings->insert(findings->end(), finished.rule_findings.begin(),
                       finished.rule_findings.end());
    }
    available.insert(available.end(), finished.rule_entries.begin(), finished.rule_entries.end());
    scan.Topology = std::move(finished.topology);
    scan.DiagnosticRulePacks = std::move(finished.packs);
  } else {
    scan.Topology = BareTopology(scan_id, hostname, context);
  }
  // Taken after the finishing stages, so the completion time includes them.
  const model::Time completed = model::Now();

  std::optional<std::vector<model::Result>> error_report;
  for (const model::Result& r : ran.results) {
    if (!IsReportable(r.Status)) continue;
    // The report stays null rather than empty when no result is reportable.
    if (!error_report) error_report.emplace();
    error_report->push_back(r);
  }

  scan.SchemaVersion = "1";
  scan.ScanID = scan_id;
  scan.ScanStartedAt = started;
  scan.ScanCompletedAt = completed;
  scan.ScannerVersion = request.scanner_version;
  scan.TemplateName = request.template_name;
  scan.TemplateVersion = request.template_version;
  scan.Hostname = hostname;
  scan.Platform = platform;
  scan.AgentID = hostname;
  scan.Mode = request.mode;
  scan.AvailableChecks = std::move(available);
  scan.Findings = std::move(findings);
  scan.ErrorReport = std::move(error_report);
  // Summary and error report read ran.results before the next line moves it into the scan.
  scan.Summary = Summarize(ran.results);
  // An empty run leaves Results null, as the no-checks test expects.
  if (!ran.results.empty()) scan.Results = std::move(ran.results);
  // Copied before the context is moved on the next line.
  scan.DeviceList = context.DeviceList;
  scan.ScanContext = std::move(context);
  scan.UploadStatus = model::upload_status::kQueued;
  return scan;
}

}  // namespace corvane::engine
