/*
 * Tests Runner end to end with FakeCheck, which returns fixed results, records the arguments it
 * was given and may cancel the scan while it runs. The cases cover an empty scan, the assembly of
 * results, summary, error report, findings and metadata, and cancellation between checks. They
 * also cover the order of finishing output, the choice of device list and the scan ID format.
 */
#include "engine/runner.h"

#include <gtest/gtest.h>

#include <regex>

#include "model/json.h"
#include "tests/support/results.h"

namespace corvane::engine {
namespace {

using testing::MakeTargetResult;

// A check that returns fixed results and can cancel the scan while it runs.
class FakeCheck : public Check {
 public:
  // When given, the canceller is cancelled while Run executes, so the Manager sees the
  // cancellation before the next check starts.
  FakeCheck(std::string id, std::vector<model::Result> results,
            net::Canceller* cancel_during_run = nullptr)
      : id_(std::move(id)), results_(std::move(results)), cancel_(cancel_during_run) {}
  std::string ID() const override { return id_; }
  std::string Name() const override { return "Check " + id_; }
  // Run is const, so the recorded arguments and run count are mutable; tests use them to see what
  // the Manager forwarded and how often each check ran.
  std::vector<model::Result> Run(const net::Context&, const model::Args& args) const override {
    last_backend_url = args.BackendURL;
    last_token = args.Token;
    last_ntp_servers = args.Services.NTPServers;
    ++runs;
    if (cancel_) cancel_->Cancel();
    return results_;
  }
  mutable int runs = 0;
  mutable std::string last_backend_url, last_token;
  mutable std::vector<std::string> last_ntp_servers;

 private:
  std::string id_;
  std::vector<model::Result> results_;
  net::Canceller* cancel_;
};

RunRequest Request() {
  RunRequest req;
  req.args.BackendURL = "https://backend.example";
  req.args.Token = "tok";
  req.args.Services.NTPServers = {"198.18.0.123"};
  req.template_name = "default";
  req.template_version = "1";
  req.scanner_version = "0.1.0";
  req.mode = "standard";
  return req;
}

TEST(RunnerTest, NoChecksGivesEmptyButCompleteScan) {
  int progress_calls = 0;
  // With no checks and no finishing stages, progress is never reported, every optional list stays
  // null and the topology is the bare one carrying the scan ID.
  Runner runner{{}, [&](int, int, const std::string&) { ++progress_calls; }, nullptr};
  model::ScanResult s = runner.Run(net::Context(), Request());
  EXPECT_EQ(progress_calls, 0);
  EXPECT_FALSE(s.Results);
  EXPECT_FALSE(s.Findings);
  EXPECT_FALSE(s.ErrorReport);
  EXPECT_EQ(s.Summary, model::ScanSummary{});
  EXPECT_EQ(s.AvailableChecks, std::vector<model::CheckMetadata>{});
  EXPECT_EQ(s.UploadStatus, "queued");
  EXPECT_EQ(s.Topology.ScanID, s.ScanID);
  EXPECT_EQ(s.Topology.Vantage, "local_lan");
}

TEST(RunnerTest, AssemblesResultsSummaryErrorReportAndMetadata) {
  auto a = std::make_shared<FakeCheck>("tcp_port",
                                       std::vector{MakeTargetResult("tcp_port", "pass"),
                                                   MakeTargetResult("tcp_port", "fail", "h:1")});
  auto b = std::make_shared<FakeCheck>(
      "dns", std::vector{MakeTargetResult("dns", "warn"), MakeTargetResult("dns", "skip"),
                         MakeTargetResult("dns", "error"), MakeTargetResult("dns", "info")});
  std::vector<std::tuple<int, int, std::string>> progress;
  // Progress gets a one-based index, the check count and the check's Name, once per check.
  Runner runner{{a, b},
                [&](int i, int n, const std::string& name) { progress.emplace_back(i, n, name); },
                nullptr};
  model::ScanResult s = runner.Run(net::Context(), Request());

  // Nineteen digits: the test expects eleven hex digits of milliseconds followed by the eight
  // random ones.
  EXPECT_TRUE(std::regex_match(s.ScanID, std::regex("^crv_[0-9a-f]{19}$"))) << s.ScanID;
  EXPECT_EQ(progress, (std::vector<std::tuple<int, int, std::string>>{{1, 2, "Check tcp_port"},
                                                                      {2, 2, "Check dns"}}));
  EXPECT_EQ(a->last_backend_url, "https://backend.example");
  EXPECT_EQ(a->last_token, "tok");
  EXPECT_EQ(a->last_ntp_servers, std::vector<std::string>{"198.18.0.123"});  // the table too
  ASSERT_TRUE(s.Results);
  EXPECT_EQ(s.Results->size(), 6u);
  // The info result matches none of the five status counters, so Total is 6 and each counter is 1.
  EXPECT_EQ(s.Summary, (model::ScanSummary{6, 1, 1, 1, 1, 1}));
  ASSERT_TRUE(s.ErrorReport);
  std::vector<std::string> reported;
  for (const auto& r : *s.ErrorReport) reported.push_back(r.Status);
  // Pass and skip results stay out of the error report; fail, warn, error and info are kept in
  // result order.
  EXPECT_EQ(reported, (std::vector<std::string>{"fail", "warn", "error", "info"}));
  ASSERT_TRUE(s.Findings);
  EXPECT_EQ(s.Findings->size(), 4u);
  // The first finding belongs to the failing tcp_port result with target h:1, and its ID joins
  // scan ID, check ID and target.
  EXPECT_EQ(s.Findings->front().ID, s.ScanID + "::tcp_port::h:1");

  EXPECT_EQ(s.ScanContext.Timestamp, s.ScanStartedAt);
  EXPECT_EQ(s.Platform, "linux");
  EXPECT_EQ(s.ScanContext.Metadata.size(), 8u);
  EXPECT_EQ(s.ScanContext.Metadata.at("platform"), "linux");
  EXPECT_EQ(s.ScanContext.Metadata.at("hostname"), s.Hostname);
  EXPECT_EQ(s.ScanContext.Metadata.at("agent_id"), s.AgentID);
  EXPECT_EQ(s.ScanContext.Metadata.at("template_name"), "default");
  EXPECT_EQ(s.ScanContext.ProbeToken, "tok");
  ASSERT_TRUE(s.AvailableChecks);
  // The name comes from the catalogue entry for tcp_port, not from FakeCheck::Name, which would
  // give Check tcp_port.
  EXPECT_EQ(s.AvailableChecks->at(0).Name, "TCP Port Reachability");
  EXPECT_EQ(s.AvailableChecks->at(1).ID, "dns");
}

TEST(RunnerTest, CancellationStopsBetweenChecksAndKeepsCatalogue) {
  net::Canceller cancel;
  auto first = std::make_shared<FakeCheck>(
      "tcp_port", std::vector{MakeTargetResult("tcp_port", "fail")}, &cancel);
  auto second = std::make_shared<FakeCheck>("dns", std::vector{MakeTargetResult("dns", "pass")});
  Runner runner{{first, second}, nullptr, nullptr};
  // The first check cancels during its own run, so the second never starts, the summary counts one
  // result and the catalogue still lists both checks.
  model::ScanResult s = runner.Run(cancel.context(), Request());
  EXPECT_EQ(first->runs, 1);
  EXPECT_EQ(second->runs, 0);
  EXPECT_EQ(s.Summary.Total, 1);
  EXPECT_EQ(s.AvailableChecks->size(), 2u);
  EXPECT_EQ(s.UploadStatus, "queued");

  // A Manager run on the already cancelled context returns the cancellation error without running
  // any check.
  Manager manager{{second}, nullptr, ""};
  ManagerOutput out = manager.Run(cancel.context(), "crv_1", {});
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->message, "run checks: context canceled");
  EXPECT_EQ(second->runs, 0);
}

TEST(RunnerTest, FinishingStagesAppendAfterTheChecks) {
  auto check = std::make_shared<FakeCheck>("dns", std::vector{MakeTargetResult("dns", "fail")});
  Runner runner{{check},
                nullptr,
                [](const std::string& id, const std::string&, const std::vector<model::Result>& rs,
                   const model::ScanContext&) {
                  FinishingOutput out;
                  model::Finding f;
                  f.ID = id + "::rule";
                  out.rule_findings = {f};
                  out.rule_entries = {{"diagnostic_rule:p:r", "R", "voip", "d"}};
                  out.packs = {{"p", "P", "1", "diagnostic_signature_pack", "s",
                                static_cast<int64_t>(rs.size())}};
                  out.topology.Version = "1";
                  return out;
                }};
  model::ScanResult s = runner.Run(net::Context(), Request());
  // One finding comes from the failing dns result and the rule finding follows it.
  ASSERT_EQ(s.Findings->size(), 2u);
  EXPECT_EQ(s.Findings->back().ID, s.ScanID + "::rule");
  EXPECT_EQ(s.AvailableChecks->back().ID, "diagnostic_rule:p:r");
  ASSERT_EQ(s.DiagnosticRulePacks.size(), 1u);
  EXPECT_EQ(s.DiagnosticRulePacks[0].RuleCount, 1);
}

TEST(RunnerTest, DeviceListComesOnlyFromTheArpScanResult) {
  model::DiscoveredDevice phone{"10.0.0.5", "", "", "", "voip_phone", "INFERRED", 80, {}, ""};
  model::Result local = MakeTargetResult("discovery", "pass", "local-interfaces");
  local.Evidence["devices"] = model::ToJSONList(std::vector{phone});
  model::Result broken = MakeTargetResult("discovery", "pass", "arp-scan");
  broken.Evidence["devices"] = "not a list";
  model::Result arp = MakeTargetResult("discovery", "pass", "arp-scan");
  phone.IP = "10.0.0.6";
  arp.Evidence["devices"] = model::ToJSONList(std::vector{phone});

  // Only arp-scan results count, so the local-interfaces device alone yields nothing; with all
  // three, the broken list is skipped and the later arp-scan list wins.
  EXPECT_TRUE(ExtractDeviceList({local}).empty());
  auto devices = ExtractDeviceList({local, broken, arp});
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].IP, "10.0.0.6");

  auto check = std::make_shared<FakeCheck>("discovery", std::vector{arp});
  model::ScanResult s = Runner{{check}, nullptr, nullptr}.Run(net::Context(), Request());
  EXPECT_EQ(s.DeviceList, devices);
  EXPECT_EQ(s.ScanContext.DeviceList, devices);
}

TEST(RunnerTest, ScanIDJoinsTimeAndRandomPart) {
  EXPECT_EQ(FormatScanID(0x19b2a3c4d5eULL, 0x0000ab01), "crv_19b2a3c4d5e0000ab01");
  // Expects two IDs made back to back to differ, which within one millisecond rests on the random
  // part.
  EXPECT_NE(NewScanID(), NewScanID());
}

}  // namespace
}  // namespace corvane::engine
