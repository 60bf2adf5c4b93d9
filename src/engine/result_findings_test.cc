/*
 * Tests the result-to-finding helpers against the real catalogue. It covers the severity mapping,
 * identifier formatting, field copying, the action fallbacks, tag trimming with the category
 * appended, and the reportable filter. The local MakeResult wraps the shared test helper and also
 * sets the severity.
 */
#include "engine/result_findings.h"

#include <gtest/gtest.h>

#include "engine/catalogue.h"
#include "tests/support/results.h"

namespace corvane::engine {
namespace {

model::Result MakeResult(std::string check, std::string status, std::string severity) {
  model::Result r = testing::MakeResult(std::move(check), std::move(status));
  r.Severity = std::move(severity);
  return r;
}

// The cases reach every branch of FindingSeverity, including an empty severity under fail and the
// unrecognised status "odd".
TEST(ResultFindingsTest, SeverityTable) {
  struct Case {
    const char *status, *severity, *want;
  } cases[] = {
      {"error", "high", "critical"},    {"error", "info", "critical"},
      {"fail", "critical", "critical"}, {"fail", "high", "error"},
      {"fail", "info", "warning"},      {"fail", "", "warning"},
      {"warn", "critical", "warning"},  {"info", "critical", "info"},
      {"odd", "high", "info"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindingSeverity(c.status, c.severity), c.want) << c.status << "/" << c.severity;
  }
}

TEST(ResultFindingsTest, IdentifierUsesTargetThenLabelWithBlanksAndSlashesReplaced) {
  model::Result tcp = MakeResult("tcp_port", "fail", "high");
  tcp.Target = "10.0.0.1:5060";
  EXPECT_EQ(FindingID("crv_1", tcp), "crv_1::tcp_port::10.0.0.1:5060");

  model::Result cloud = MakeResult("cloud_reachability", "fail", "high");
  cloud.TargetLabel = "Zoom Provisioning";
  EXPECT_EQ(FindingID("crv_1", cloud), "crv_1::cloud_reachability::Zoom_Provisioning");

  // With Target now set, it overrides the label; colons survive while both slashes and the space
  // become underscores.
  cloud.Target = "https://a.example:443/x y";
  EXPECT_EQ(FindingID("crv_1", cloud), "crv_1::cloud_reachability::https:__a.example:443_x_y");

  // Neither target nor label is set, so the identifier ends in an empty segment.
  EXPECT_EQ(FindingID("crv_1", MakeResult("dns", "fail", "high")), "crv_1::dns::");
}

// fail with critical severity maps to critical. The tags stay {"cloud","tcp"} because the appended
// category "cloud" is a repeat. With no remediation or follow-up, the catalogue defaults apply.
TEST(ResultFindingsTest, FindingCopiesResultAndUsesCatalogue) {
  model::Result r = MakeResult("cloud_reachability", "fail", "critical");
  r.Target = "198.18.4.10:5060";
  r.TargetLabel = "SBC cproxy1-chi";
  r.Summary = "SBC cproxy1-chi unreachable: timeout";
  r.Certainty = "VERIFIED";
  r.Tags = {"cloud", "tcp"};
  r.Evidence = {{"connected", false}};

  model::Finding f = FindingFromResult("crv_9", r);
  EXPECT_EQ(f.ID, "crv_9::cloud_reachability::198.18.4.10:5060");
  EXPECT_EQ(f.Severity, "critical");
  EXPECT_EQ(f.Title, r.Summary);
  EXPECT_EQ(f.Description, r.Summary);
  EXPECT_EQ(f.Impact, ImpactFor("cloud_reachability"));
  EXPECT_EQ(f.SuggestedActions, DefaultActionsFor("cloud_reachability"));
  EXPECT_EQ(f.Tags, (std::vector<std::string>{"cloud", "tcp"}));
  EXPECT_EQ(f.Category, "cloud");
  EXPECT_EQ(f.Status, "fail");
  EXPECT_EQ(f.Certainty, "VERIFIED");
  EXPECT_EQ(f.Evidence, r.Evidence);
}

TEST(ResultFindingsTest, SuggestedActionsPreferRemediationAndFollowUp) {
  model::Result r = MakeResult("dns", "fail", "high");
  r.FollowUp = "Try another resolver.";
  // A follow-up alone replaces the catalogue advice entirely rather than being merged with it.
  EXPECT_EQ(*FindingFromResult("s", r).SuggestedActions,
            std::vector<std::string>{"Try another resolver."});
  r.Remediation = "Fix the record.";
  EXPECT_EQ(*FindingFromResult("s", r).SuggestedActions,
            (std::vector<std::string>{"Fix the record.", "Try another resolver."}));
  // "nope" has no advice entry, so the generic action is expected.
  EXPECT_EQ(*FindingFromResult("s", MakeResult("nope", "fail", "")).SuggestedActions,
            std::vector<std::string>{
                "Review the supporting evidence and compare against a known-good baseline."});
}

TEST(ResultFindingsTest, UnknownCheckGetsGeneralCategoryAndDistinctTags) {
  // "sip_alg_remote" is not in the catalogue. " a " trims to "a" and repeats the next tag, the
  // empty tag is dropped, then "general" is appended.
  model::Result r = MakeResult("sip_alg_remote", "warn", "");
  r.Tags = {" a ", "a", ""};
  model::Finding f = FindingFromResult("s", r);
  EXPECT_EQ(f.Tags, (std::vector<std::string>{"a", "general"}));
  EXPECT_EQ(f.Impact, "This finding may affect network reliability, security, or service quality.");

  model::CheckMetadata m = DefaultMetadata("sip_alg_remote", "Remote ALG");
  EXPECT_EQ(m.ID, "sip_alg_remote");
  EXPECT_EQ(m.Name, "Remote ALG");
  EXPECT_EQ(m.Category, "general");
  EXPECT_EQ(m.Description, "Custom diagnostic check.");
  // For a known id, the catalogue name wins over the name passed in.
  EXPECT_EQ(DefaultMetadata("dns", "Other name").Name, "DNS Resolution");
}

TEST(ResultFindingsTest, OnlyReportableResultsBecomeFindings) {
  std::vector<model::Result> results = {MakeResult("dns", "pass", "high"),
                                        MakeResult("dns", "skip", "high")};
  // With only pass and skip results, the function returns nullopt, not an empty vector.
  EXPECT_FALSE(FindingsFromResults("s", results));
  results.push_back(MakeResult("dns", "warn", "high"));
  results.push_back(MakeResult("dns", "info", "high"));
  auto findings = FindingsFromResults("s", results);
  ASSERT_TRUE(findings);
  ASSERT_EQ(findings->size(), 2u);
  EXPECT_EQ((*findings)[0].Status, "warn");
  // An info status counts as reportable, and it maps to info severity even though the result's
  // severity is high.
  EXPECT_EQ((*findings)[1].Severity, "info");
}

}  // namespace
}  // namespace corvane::engine
