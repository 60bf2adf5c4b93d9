/*
 * Tests check selection, argument building and whole scans against a catalogue of fake checks
 * whose IDs follow the built-in catalogue order. They use both built-in templates and temporary
 * template files. Only the fake cloud_reachability check emits results, one per cloud target. Each
 * passes on port 443 and fails otherwise, which gives the remediation test both reportable and
 * passing results to compare.
 */
#include "scanner/scan.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/quote.h"
#include "tests/support/temp_dir.h"

namespace corvane::scanner {
namespace {

// SelectChecks keeps catalogue order, so every expected ID list in these tests is a subsequence of
// this one.
const std::vector<std::string> kCatalogueOrder = {
    "tcp_port",      "latency",         "cloud_reachability", "dns",
    "sip_options",   "discovery",       "vps_probe",          "dhcp_probe",
    "ntp_probe",     "udp_media_probe", "stun_probe",         "sip_cproxy_consistency",
    "sip_alg_mirror"};

// Fails every cloud target it is given, like a site that blocks them all.
class FakeCheck : public engine::Check {
 public:
  explicit FakeCheck(std::string id) : id_(std::move(id)) {}
  std::string ID() const override { return id_; }
  std::string Name() const override { return "Fake " + id_; }
  std::vector<model::Result> Run(const net::Context&, const model::Args& args) const override {
    std::vector<model::Result> out;
    // Every other fake check returns no results, so it shows up only in selection and progress
    // reporting.
    if (id_ != "cloud_reachability") return out;
    for (const model::Target& t : args.CloudTargets) {
      model::Result r;
      r.CheckID = id_;
      r.CheckName = Name();
      r.TargetLabel = t.Label;
      r.Target = t.Host;
      // The port decides the status, so one run yields both overridable failures and passing
      // results that must keep their advice.
      r.Status = t.Port == 443 ? "pass" : "fail";
      r.Remediation = "check's own advice";
      out.push_back(r);
    }
    return out;
  }

 private:
  std::string id_;
};

std::vector<std::shared_ptr<const engine::Check>> FakeCatalogue() {
  std::vector<std::shared_ptr<const engine::Check>> out;
  for (const auto& id : kCatalogueOrder) out.push_back(std::make_shared<FakeCheck>(id));
  return out;
}

std::vector<std::string> IDs(const std::vector<std::shared_ptr<const engine::Check>>& checks) {
  std::vector<std::string> out;
  for (const auto& c : checks) out.push_back(c->ID());
  return out;
}

TEST(SelectChecksTest, BuiltinTemplatesInBothModes) {
  const std::vector<std::string> basic = {"tcp_port", "latency", "dns", "discovery", "vps_probe"};
  const std::vector<std::string> seven = {"tcp_port",    "latency",   "cloud_reachability", "dns",
                                          "sip_options", "discovery", "vps_probe"};
  // In advanced mode every built-in profile adds the SIP ALG mirror test after the others.
  auto withMirror = [](std::vector<std::string> ids) {
    ids.push_back("sip_alg_mirror");
    return ids;
  };
  // All entries but the last: in standard mode the bv template selects everything except
  // sip_alg_mirror, and advanced mode adds it back to give the full catalogue.
  const std::vector<std::string> twelve(kCatalogueOrder.begin(), kCatalogueOrder.end() - 1);
  struct Case {
    std::string name;
    std::vector<std::string> standard, advanced;
  } cases[] = {
      {"default", basic, withMirror(basic)},
      {"bv", twelve, kCatalogueOrder},
      {"example-zoom", seven, withMirror(seven)},
      {"voip-standard", seven, withMirror(seven)},
  };
  for (const auto& c : cases) {
    auto tmpl = LoadTemplate(c.name);
    ASSERT_TRUE(tmpl) << c.name;
    EXPECT_EQ(IDs(SelectChecks(*tmpl, false, FakeCatalogue())), c.standard) << c.name;
    EXPECT_EQ(IDs(SelectChecks(*tmpl, true, FakeCatalogue())), c.advanced) << c.name;
  }
}

TEST(SelectChecksTest, EmptyListsRunEverythingAndAdvancedOnlyListsDependOnMode) {
  templates::Template t;
  EXPECT_EQ(IDs(SelectChecks(t, false, FakeCatalogue())), kCatalogueOrder);
  EXPECT_EQ(IDs(SelectChecks(t, true, FakeCatalogue())), kCatalogueOrder);
  // Only the advanced list is set and the enabled list stays empty, so in standard mode the wanted
  // set is empty and every check runs.
  t.Checks.Advanced = {"stun_probe", "dns", "nonexistent"};
  EXPECT_EQ(IDs(SelectChecks(t, false, FakeCatalogue())), kCatalogueOrder);
  // The result follows catalogue order rather than list order, so dns comes before stun_probe;
  // nonexistent matches nothing and is dropped.
  EXPECT_EQ(IDs(SelectChecks(t, true, FakeCatalogue())),
            (std::vector<std::string>{"dns", "stun_probe"}));
  // A check missing from the catalogue is simply not run.
  auto partial = FakeCatalogue();
  // Index 3 is dns in kCatalogueOrder, so removing it leaves only stun_probe selected.
  partial.erase(partial.begin() + 3);
  EXPECT_EQ(IDs(SelectChecks(t, true, partial)), std::vector<std::string>{"stun_probe"});
}

TEST(BuildArgsTest, TargetsCloudAssetsAndProbes) {
  auto bv = LoadTemplate("bv");
  ASSERT_TRUE(bv);
  config::Config cfg;
  cfg.ProbeURL = "tcp://198.18.0.9:7090";
  cfg.Token = "tok";
  cfg.BackendURL = "https://dravik.example";
  cfg.PublicServices.NTPServers = {"198.18.0.123"};
  // The probe list comes from config::ActiveProbes; with only ProbeURL set, the expected single
  // entry is named primary and carries that URL.
  model::Args args = BuildArgs(*bv, true, cfg);
  EXPECT_EQ(args.Targets, bv->Targets);
  // 16 is the number of cloud assets in the bv template; entry 3 is checked for its label and its
  // lone cloud tag.
  ASSERT_EQ(args.CloudTargets.size(), 16u);
  EXPECT_EQ(args.CloudTargets[3].Label, "SBC cproxy2-chi");
  EXPECT_EQ(args.CloudTargets[3].Tags, std::vector<std::string>{"cloud"});
  EXPECT_EQ(args.ProbeConfigs,
            (std::vector<model::ProbeConfig>{{"primary", "tcp://198.18.0.9:7090"}}));
  EXPECT_EQ(args.Token, "tok");
  EXPECT_EQ(args.BackendURL, "https://dravik.example");
  EXPECT_TRUE(args.Advanced);
  EXPECT_EQ(args.Thresholds, bv->Thresholds);
  EXPECT_EQ(args.Services, cfg.PublicServices);
}

TEST(RunTest, RemediationOverridesChangeOnlyResults) {
  std::ostringstream diag_out;
  log::DiagLog diag(diag_out);
  // The fields are given in order: the bv template, standard mode, a scanner version, no config
  // (so an empty one) and no progress callback.
  ScanRequest request{"bv", false, "0.1.0", nullptr, nullptr};
  auto scan = scanner::Run(net::Context(), request, diag, FakeCatalogue());
  ASSERT_TRUE(scan) << scan.error().message;
  EXPECT_EQ(scan->TemplateName, "bv");
  EXPECT_EQ(scan->TemplateVersion, "4");
  EXPECT_EQ(scan->Mode, "standard");

  auto bv = LoadTemplate("bv");
  // A failing cloud target for which the bv template has its own remediation text, so this result
  // must carry the override.
  const std::string label = "Starbridge cproxy2-las (TCP 2160)";
  const std::string override_text = templates::RemediationFor(*bv, "cloud_reachability", label);
  bool seen = false;
  for (const model::Result& r : *scan->Results) {
    if (r.TargetLabel == label) {
      EXPECT_EQ(r.Remediation, override_text);
      seen = true;
    }
    // The test relies on the template having no text for SBC cproxy1-chi; that result and every
    // passing one must keep the fake check's advice.
    if (r.TargetLabel == "SBC cproxy1-chi" || r.Status == "pass") {
      EXPECT_EQ(r.Remediation, "check's own advice") << r.TargetLabel;
    }
  }
  EXPECT_TRUE(seen);
  // The error report and findings are built inside the run, before the overrides, so they still
  // show the check's own advice.
  for (const model::Result& r : *scan->ErrorReport) EXPECT_EQ(r.Remediation, "check's own advice");
  for (const model::Finding& f : *scan->Findings) {
    if (f.CheckID == "cloud_reachability") {
      EXPECT_EQ(f.SuggestedActions->front(), "check's own advice");
    }
  }
}

TEST(RunTest, TemplateErrorsAreWrapped) {
  std::ostringstream diag_out;
  log::DiagLog diag(diag_out);
  auto scan = scanner::Run(net::Context(), {"nope", false, "0.1.0", nullptr, nullptr}, diag,
                           FakeCatalogue());
  ASSERT_FALSE(scan);
  // The built-in loader's error is wrapped with the quoted template name.
  EXPECT_EQ(scan.error().message, "load template \"nope\": built-in template \"nope\" not found");

  testing::TempDir dir;
  // A list where thresholds belong makes parsing fail; only the message prefix is compared, since
  // the parser's own wording follows it.
  const std::string path = dir.Write("bad.yaml", "thresholds: [1, 2]\n");
  scan =
      scanner::Run(net::Context(), {path, false, "0.1.0", nullptr, nullptr}, diag, FakeCatalogue());
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error().message.rfind("load template \"" + path + "\": parse template: ", 0), 0u)
      << scan.error().message;
}

TEST(RunTest, ATemplatePathThatCannotBeReadRunsNoScan) {
  testing::TempDir dir;
  std::ostringstream diag_out;
  log::DiagLog diag(diag_out);
  // dir.path() exists, so LoadTemplate takes the file branch; reading a directory fails there
  // instead of falling back to a built-in name.
  auto scan = scanner::Run(net::Context(), {dir.path(), false, "0.1.0", nullptr, nullptr}, diag,
                           FakeCatalogue());
  // If a scan came back anyway, the message names the template it ran, to help with diagnosis.
  ASSERT_FALSE(scan) << "a directory as template ran a scan of template "
                     << Quote(scan->TemplateName);
  EXPECT_EQ(scan.error().message, "load template \"" + dir.path() + "\": read template " +
                                      dir.path() + ": read " + dir.path() + ": Is a directory");
}

TEST(RunTest, TemplateFileIsPreferredToBuiltinName) {
  testing::TempDir dir;
  const std::string custom =
      dir.Write("custom.yaml", "name: custom\nversion: \"7\"\nchecks: {enabled: [dns]}\n");
  std::ostringstream diag_out;
  log::DiagLog diag(diag_out);
  std::vector<std::string> progress;
  ScanRequest request{
      custom, true, "0.1.0", nullptr, [&](int i, int n, const std::string& name) {
        progress.push_back(std::to_string(i) + "/" + std::to_string(n) + " " + name);
      }};
  auto scan = scanner::Run(net::Context(), request, diag, FakeCatalogue());
  ASSERT_TRUE(scan) << scan.error().message;
  EXPECT_EQ(scan->TemplateName, "custom");
  EXPECT_EQ(scan->TemplateVersion, "7");
  EXPECT_EQ(scan->Mode, "advanced");
  EXPECT_EQ(progress, std::vector<std::string>{"1/1 Fake dns"});
}

}  // namespace
}  // namespace corvane::scanner
