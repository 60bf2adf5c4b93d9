/*
 * Tests the template loader and checker against the built-in templates and against inline YAML
 * documents. The built-in tests pin the four names and versions and the contents of one profile
 * against the model's provider constants. The Parse tests check that partial thresholds fall back
 * on kDefaultThresholds and that a type error names its YAML position and key path. The Load test
 * covers each kind of unreadable path, and the problem test compares the exact, ordered warning
 * list that Parse returns.
 */
#include "templates/template.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "model/provider.h"
#include "tests/support/temp_dir.h"

namespace corvane::templates {
namespace {

// The expected list is exact, so adding a built-in template fails this test until the name is
// added here and to the next test.
TEST(TemplateTest, ListBuiltinGivesTheFourNamesInByteOrder) {
  EXPECT_EQ(ListBuiltin(),
            (std::vector<std::string>{"bv", "default", "example-zoom", "voip-standard"}));
}

// Each built-in's Name must equal the name it is loaded by, and each version is pinned per
// template.
TEST(TemplateTest, EveryBuiltinParsesWithItsNameAndVersion) {
  for (const auto& [name, version] : std::vector<std::pair<std::string, std::string>>{
           {"bv", "4"}, {"default", "1"}, {"example-zoom", "1"}, {"voip-standard", "1"}}) {
    auto t = LoadBuiltin(name);
    ASSERT_TRUE(t) << name << ": " << t.error().message;
    EXPECT_EQ(t->Name, name);
    EXPECT_EQ(t->Version, version);
    EXPECT_FALSE(t->Description.empty());
  }
}

TEST(TemplateTest, BVProfileUsesTheProviderConstants) {
  auto t = LoadBuiltin("bv");
  ASSERT_TRUE(t);
  // Entries are checked by index (0, 8 and 14), so reordering the profile's cloud list breaks the
  // test even when its contents are unchanged.
  ASSERT_EQ(t->VoIPCloud.size(), 16u);
  EXPECT_EQ(t->VoIPCloud[0].Name, "Varo2Diro Provisioning (HTTPS)");
  EXPECT_EQ(t->VoIPCloud[0].Host, model::kProviderProvisioningHost);
  EXPECT_EQ(t->VoIPCloud[0].Protocol, "https");
  EXPECT_EQ(t->VoIPCloud[14].Name, "Starbridge cproxy2-las (TCP 2160)");
  EXPECT_EQ(t->VoIPCloud[14].Host, model::kProviderSBCAddresses[4]);
  EXPECT_EQ(t->VoIPCloud[14].Port, 2160);
  EXPECT_FALSE(t->VoIPCloud[8].Required);
  ASSERT_EQ(t->Targets.size(), 1u);
  EXPECT_EQ(t->Targets[0].Host, model::kProviderSBCAddresses[1]);
  EXPECT_EQ(t->Targets[0].Tags, (std::vector<std::string>{"sip", "sbc", "voip"}));
  EXPECT_EQ(t->CIDRRanges, std::vector<std::string>{std::string(model::kProviderBlock)});
  EXPECT_EQ(t->PortRanges.size(), 8u);
  EXPECT_EQ(t->Checks.Enabled.size(), 12u);
  EXPECT_EQ(t->Checks.Advanced, std::vector<std::string>{"sip_alg_mirror"});
  EXPECT_EQ(t->Remediation.size(), 14u);
  // The positional order is latency warn, latency fail, jitter warn, jitter fail, loss warn, loss
  // fail, as in kDefaultThresholds.
  EXPECT_EQ(t->Thresholds, (model::Thresholds{150, 300, 50, 100, 1.0, 5.0}));
  EXPECT_EQ(t->VLANs.Voice, 41);
  // No remediation text may still hold a "${" sequence, so every placeholder in the built-in
  // document must have been expanded.
  for (const auto& r : t->Remediation) EXPECT_EQ(r.Text.find("${"), std::string::npos);
}

TEST(TemplateTest, RemediationForTakesTheFirstMatch) {
  auto bv = LoadBuiltin("bv");
  ASSERT_TRUE(bv);
  std::string starbridge =
      RemediationFor(*bv, "cloud_reachability", "Starbridge cproxy2-las (TCP 2160)");
  EXPECT_NE(starbridge.find("TCP 2160"), std::string::npos);
  // No entry has this label and the check has no label-less entry, so the result is empty.
  EXPECT_EQ(RemediationFor(*bv, "cloud_reachability", "SBC cproxy1-chi"), "");
  // A label-less entry for "latency" matches whatever label is asked for.
  EXPECT_NE(RemediationFor(*bv, "latency", "anything"), "");

  auto zoom = LoadBuiltin("example-zoom");
  ASSERT_TRUE(zoom);
  EXPECT_NE(RemediationFor(*zoom, "tcp_port", "zoom-sbc-us"), "");
  EXPECT_EQ(RemediationFor(*zoom, "tcp_port", "zoom-provision"), "");
  // Check IDs are compared exactly, so a different case finds nothing.
  EXPECT_EQ(RemediationFor(*zoom, "TCP_PORT", "zoom-sbc-us"), "");

  // A label-less entry placed first shadows a later label-specific one, because the first match
  // wins.
  auto hidden = Parse(R"(
remediation:
  - {check: dns, text: general}
  - {check: dns, target_label: a, text: specific}
)");
  ASSERT_TRUE(hidden);
  EXPECT_EQ(RemediationFor(*hidden, "dns", "a"), "general");
}

TEST(TemplateTest, PartialThresholdsKeepTheDefaults) {
  // The unknown top-level key is ignored rather than rejected, and only latency_warn_ms changes,
  // from 100 to 80.
  auto t = Parse("thresholds:\n  latency_warn_ms: 80\nunknown_key: [1, 2]\n");
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(t->Thresholds, (model::Thresholds{80, 300, 30, 100, 2.0, 10.0}));
  auto empty = Parse("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Thresholds, (model::Thresholds{100, 300, 30, 100, 2.0, 10.0}));
  EXPECT_EQ(empty->Thresholds, kDefaultThresholds);
}

TEST(TemplateTest, ErrorsCarryTheirContext) {
  // A value of the wrong type names its key path after the position.
  struct Case {
    std::string yaml, want_end;
  } cases[] = {
      {"thresholds:\n  latency_warn_ms: [1, 2]\n",
       "line 2, column 20: thresholds.latency_warn_ms: expected an integer"},
      {"thresholds:\n  packet_loss_warn_pct: high\n",
       "thresholds.packet_loss_warn_pct: expected a number"},
      {"targets:\n  - port: eighty\n", "line 2, column 11: targets[0].port: expected an integer"},
      {"targets:\n  - {host: a}\n  - {required: maybe}\n",
       "targets[1].required: expected a boolean"},
      {"targets: 5\n", "targets: expected a list"},
      {"vlans: [1]\n", "vlans: expected a mapping"},
      {"checks:\n  enabled: [[dns]]\n", "checks.enabled[0]: expected a text"},
      {"- just\n- a list\n", "document: expected a mapping"},
      {"name: [unclosed\n", "end of sequence flow not found"},
  };
  // Only the prefix and the ending are compared, which leaves the decoder free to word the middle.
  for (const auto& c : cases) {
    auto t = Parse(c.yaml);
    ASSERT_FALSE(t) << c.yaml;
    EXPECT_TRUE(t.error().message.starts_with("parse template: yaml-cpp: error at line "))
        << t.error().message;
    EXPECT_TRUE(t.error().message.ends_with(c.want_end)) << t.error().message;
  }
  auto missing = LoadBuiltin("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "built-in template \"nope\" not found");
}

TEST(TemplateTest, EveryReadFailureIsAnErrorNamingTheTemplate) {
  testing::TempDir dir;
  const std::string fifo = dir / "pipe.yaml";
  // The FIFO has no writer, so Load has to reject it by its file type before any blocking open or
  // read.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A list of numbers just over the cap: parsed, it would take hundreds of megabytes.
  std::string big = "name: big\nx: [";
  while (big.size() <= kMaxTemplateFileSize) big += "1,";
  // The loop stops once the text is past the cap (2 × 1024 × 1024 = 2097152 bytes), and the
  // closing "1]" keeps the YAML valid, so only the size can fail.
  const std::string huge = dir.Write("huge.yaml", big + "1]\n");
  struct Case {
    std::string path, want;
  } cases[] = {
      {huge, "read template " + huge + ": read " + huge + ": larger than 2097152 bytes"},
      {"/nonexistent/t.yaml",
       "read template /nonexistent/t.yaml: open /nonexistent/t.yaml: No such file or directory"},
      {dir.path(), "read template " + dir.path() + ": read " + dir.path() + ": Is a directory"},
      // Opening a FIFO must not wait for a writer.
      {fifo, "read template " + fifo + ": read " + fifo + ": not a regular file"},
      {"/dev/null", "read template /dev/null: read /dev/null: not a regular file"},
  };
  for (const auto& c : cases) {
    auto t = Load(c.path);
    ASSERT_FALSE(t) << c.path;
    EXPECT_EQ(t.error().message, c.want);
  }
}

// Each case lists every warning in order: ignored keys come first, in the order their keys appear,
// and TemplateProblems follows.
TEST(TemplateTest, ProblemsNameTheKeyAndTheEntry) {
  struct Case {
    const char* yaml;
    std::vector<std::string> want;
  } cases[] = {
      {"", {"the template is empty"}},
      {"name: x\nchecks: {enabled: [tcp_prot, dns], advanced: [rogue_dhcp]}\n"
       "remediation: [{check: jiter, text: t}]\n",
       {R"(checks.enabled[0]: unknown check ID "tcp_prot" selects nothing (nearest: tcp_port))",
        R"(checks.advanced[0]: unknown check ID "rogue_dhcp" selects nothing (nearest: latency))",
        R"(remediation[0].check: unknown check ID "jiter" is never used (nearest: latency))"}},
      {"targets:\n"
       "  - {label: a, host: 1.2.3.4:22, port: 22, protocol: TCP}\n"
       "  - {label: b, host: '', port: 70000, protocol: tcp}\n"
       "  - {label: c, host: '::1', port: 0, protocol: sip}\n"
       "  - {label: d, host: '[::1]:5060', port: 5060, protocol: sip}\n"
       "voip_cloud: [{name: e, host: h.example, port: 443, protocol: udp}]\n",
       {R"(targets[0] "a": host "1.2.3.4:22" contains a port; give the port in "port")",
        R"(targets[0] "a": protocol "TCP" is tested by no check (checks test "https", "sip" and "tcp", in lower case))",
        R"(targets[1] "b": host is empty)", R"(targets[1] "b": port 70000 is outside 1-65535)",
        R"(targets[2] "c": port 0 is outside 1-65535)",
        R"(targets[3] "d": host "[::1]:5060" contains a port; give the port in "port")",
        R"(voip_cloud[0] "e": protocol "udp" is tested by no check (checks test "https", "sip" and "tcp", in lower case))"}},
      {"thresholds: {latency_warn_ms: 500, latency_fail_ms: 100, jitter_warn_ms: -1,"
       " packet_loss_fail_pct: -0.5}\n",
       {"thresholds.latency_warn_ms (500) is above thresholds.latency_fail_ms (100)",
        "thresholds.jitter_warn_ms: -1 is negative",
        "thresholds.packet_loss_fail_pct: -0.5 is negative",
        "thresholds.packet_loss_warn_pct (2) is above thresholds.packet_loss_fail_pct (-0.5)"}},
      {"nmae: x\nbase: &b {host: h.example, port: 5060, protocol: sip}\n"
       "targets:\n  - <<: *b\n    label: merged\n    hots: x\nthresholds: {latency_warn: 1}\n",
       {R"(unknown key "nmae" ignored (nearest known key: name))",
        R"(unknown key "base" ignored (nearest known key: name))",
        R"(targets[0]: YAML merge key "<<" is not supported; the values it would merge are ignored)",
        R"(targets[0]: unknown key "hots" ignored (nearest known key: host))",
        R"(thresholds: unknown key "latency_warn" ignored (nearest known key: latency_warn_ms))",
        R"(targets[0] "merged": host is empty)",
        R"(targets[0] "merged": port 0 is outside 1-65535)",
        R"(targets[0] "merged": protocol "" is tested by no check (checks test "https", "sip" and "tcp", in lower case))"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> problems;
    auto t = Parse(c.yaml, &problems);
    // Every case must still parse, because problems are warnings and never errors.
    ASSERT_TRUE(t) << c.yaml << t.error().message;
    EXPECT_EQ(problems, c.want) << c.yaml;
  }
  // The built-in "default" template is clean.
  std::vector<std::string> problems;
  auto doc = LoadBuiltin("default");
  ASSERT_TRUE(doc);
  // The shipped "default" template must produce no warnings at all.
  EXPECT_EQ(TemplateProblems(*doc), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane::templates
