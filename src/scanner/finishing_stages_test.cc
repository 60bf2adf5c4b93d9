/*
 * Runs a real runner with one fake check and the finishing stages to see what the stages add to a
 * scan result. The built-in pack comes from PrepareRulePacks with no configured files, and
 * configured packs are parsed from YAML and appended after it. This lets the tests check the order
 * of summaries, catalogue entries and findings.
 */
#include "scanner/finishing_stages.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/json.h"
#include "rules/rule_pack_parser.h"
#include "scanner/rule_pack_preparation.h"
#include "tests/support/results.h"

namespace corvane::scanner {
namespace {

// Returns a fixed result list whatever the context or arguments, so each test sets the scan's
// results completely.
class FakeCheck : public engine::Check {
 public:
  FakeCheck(std::string id, std::vector<model::Result> results)
      : id_(std::move(id)), results_(std::move(results)) {}
  std::string ID() const override { return id_; }
  std::string Name() const override { return "Check " + id_; }
  std::vector<model::Result> Run(const net::Context&, const model::Args&) const override {
    return results_;
  }

 private:
  std::string id_;
  std::vector<model::Result> results_;
};

// The check name matches what FakeCheck's Name returns, so the results look as if the fake check
// produced them.
model::Result R(std::string check, std::string status, model::Evidence ev = {}) {
  model::Result r = testing::MakeResult(std::move(check), std::move(status), std::move(ev));
  r.CheckName = "Check " + r.CheckID;
  return r;
}

std::vector<rules::DiagnosticRulePack> BuiltinOnly() {
  // The diagnostic log goes to a local stream that is discarded; only the returned packs matter.
  std::ostringstream sink;
  log::DiagLog diag(sink);
  return PrepareRulePacks({}, diag);
}

model::ScanResult Scan(std::vector<rules::DiagnosticRulePack> packs,
                       std::vector<model::Result> results,
                       std::vector<model::Target> targets = {}) {
  engine::Runner runner;
  runner.Checks = {std::make_shared<FakeCheck>("sip_options", std::move(results))};
  runner.Finish = MakeFinishingStages(std::move(packs));
  engine::RunRequest request;
  // The targets feed the topology's target nodes, as the last test shows.
  request.args.Targets = std::move(targets);
  request.mode = "standard";
  return runner.Run(net::Context(), request);
}

TEST(FinishingStagesTest, BuiltInPackSummaryAndRuleEntries) {
  model::ScanResult scan = Scan(BuiltinOnly(), {R("sip_options", "pass")});
  EXPECT_EQ(scan.DiagnosticRulePacks, (std::vector<model::DiagnosticRulePackSummary>{{
                                          .ID = "voip-core-diagnostics",
                                          .Name = "VoIP Core Diagnostic Signatures",
                                          .Version = "2026.06.14",
                                          .Kind = "diagnostic_signature_pack",
                                          .Source = "corvane",
                                          .RuleCount = 29,
                                      }}));
  ASSERT_TRUE(scan.AvailableChecks);
  // The catalogue lists the checks first, then one entry per rule, each with an ID prefixed
  // "diagnostic_rule:".
  ASSERT_EQ(scan.AvailableChecks->size(), 30u);  // the one check, then the 29 rules
  EXPECT_EQ((*scan.AvailableChecks)[0].ID, "sip_options");
  for (size_t i = 1; i < scan.AvailableChecks->size(); ++i) {
    EXPECT_TRUE((*scan.AvailableChecks)[i].ID.starts_with("diagnostic_rule:"))
        << (*scan.AvailableChecks)[i].ID;
  }
  EXPECT_EQ((*scan.AvailableChecks)[1].ID, "diagnostic_rule:sip_alg_via_rewrite");
  EXPECT_EQ(scan.AvailableChecks->back().Source, "corvane");
  // Nothing failed and no rule matched: no findings of either kind.
  EXPECT_FALSE(scan.Findings);
}

TEST(FinishingStagesTest, RuleFindingsFollowResultFindings) {
  model::ScanResult scan = Scan(
      BuiltinOnly(), {R("sip_options", "warn", {{"alg_suspected", true}, {"protocol", "udp"}})});
  ASSERT_TRUE(scan.Findings);
  std::vector<std::string> checks;
  for (const model::Finding& f : *scan.Findings) checks.push_back(f.CheckID + "/" + f.Title);
  EXPECT_EQ(checks, (std::vector<std::string>{
                        "sip_options/", "diagnostic_signature/SIP ALG may be rewriting signaling",
                        "diagnostic_signature/SIP ALG confirmed on UDP SIP path"}));
  EXPECT_TRUE((*scan.Findings)[1].ID.starts_with(scan.ScanID + "::rulepack::"));
}

TEST(FinishingStagesTest, ConfiguredPackFollowsTheBuiltInOne) {
  auto site = rules::parseDiagnosticRulePack(R"(
id: site
name: Site pack
source: field team
rules:
  - {id: a, name: A, conditions: [{field: result.check_ids, operator: exists}]}
  - {id: b, name: B, conditions: [{field: result.check_ids, operator: exists}]}
  - {id: c, name: C, conditions: [{field: nothing, operator: exists}]}
)",
                                             "site.yaml");
  ASSERT_TRUE(site) << site.error().message;
  std::vector<rules::DiagnosticRulePack> packs = BuiltinOnly();
  packs.push_back(*site);
  // Rules a and b match because result.check_ids exists for this scan. Rule c tests a field that
  // does not exist, so it gives no finding.
  model::ScanResult scan = Scan(packs, {R("sip_options", "pass")});
  ASSERT_EQ(scan.DiagnosticRulePacks.size(), 2u);
  EXPECT_EQ(scan.DiagnosticRulePacks[0].ID, "voip-core-diagnostics");
  EXPECT_EQ(scan.DiagnosticRulePacks[1],
            (model::DiagnosticRulePackSummary{.ID = "site",
                                              .Name = "Site pack",
                                              .Version = "1",
                                              .Kind = "diagnostic_signature_pack",
                                              .Source = "field team",
                                              .RuleCount = 3}));
  ASSERT_EQ(scan.AvailableChecks->size(), 1u + 29u + 3u);
  // Index 30 is the first entry after the one check and the 29 built-in rules.
  EXPECT_EQ((*scan.AvailableChecks)[30].ID, "diagnostic_rule:a");
  EXPECT_EQ(scan.AvailableChecks->back().ID, "diagnostic_rule:c");
  ASSERT_TRUE(scan.Findings);
  EXPECT_EQ(scan.Findings->size(), 2u);  // a and b
}

TEST(FinishingStagesTest, NoPacksAndNoResults) {
  // There are no packs and no results, only one configured target, so only the topology has
  // content.
  model::ScanResult scan =
      Scan({}, {}, {{.Label = "SBC", .Host = "198.18.4.10", .Port = 5060, .Protocol = "udp"}});
  EXPECT_TRUE(scan.DiagnosticRulePacks.empty());
  EXPECT_EQ(scan.AvailableChecks->size(), 1u);
  EXPECT_FALSE(scan.Findings);
  // The packs key is left out of the written result when the list is empty.
  EXPECT_EQ(model::WriteScanResult(scan).find("diagnostic_rule_packs"), std::string::npos);
  // The topology still holds the scanner and the configured target.
  ASSERT_TRUE(scan.Topology.Nodes);
  ASSERT_EQ(scan.Topology.Nodes->size(), 2u);
  EXPECT_TRUE((*scan.Topology.Nodes)[0].ID.starts_with("agent:"));
  // The target node's ID is built from the target's host and port.
  EXPECT_EQ((*scan.Topology.Nodes)[1].ID, "target:198.18.4.10:5060");
  EXPECT_EQ(scan.Topology.ScanID, scan.ScanID);
  // The topology takes the scan's start time rather than a time of its own.
  EXPECT_EQ(scan.Topology.GeneratedAt, scan.ScanStartedAt);
}

}  // namespace
}  // namespace corvane::scanner
