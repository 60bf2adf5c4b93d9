/*
 * Tests the built-in diagnostic rule pack: its header fields, the exact order of its rule IDs,
 * that each rule carries its texts with provider placeholders expanded, that each rule fires on a
 * fixture showing its problem while a healthy scan fires nothing, and how provider placeholders
 * expand. Fired runs the built-in packs over a list of results and returns the rule_id evidence of
 * each finding, so tests compare both which rules fired and in what order.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "model/provider.h"
#include "model/provider_text.h"
#include "rules/builtin_packs.h"
#include "rules/evaluation.h"
#include "rules/rule_metadata.h"
#include "tests/support/results.h"

namespace corvane::rules {
namespace {

using testing::MakeResult;

using model::Value;

// Findings are listed in the order the evaluator returns them, and the expected lists below rely
// on that order.
std::vector<std::string> Fired(const std::vector<model::Result>& results) {
  std::vector<std::string> out;
  for (const model::Finding& f :
       EvaluateDiagnosticRulePacks("s", BuiltinDiagnosticRulePacks(), results, {})) {
    out.push_back(f.Evidence.at("rule_id").get<std::string>());
  }
  return out;
}

// Results as the checks report a healthy site: every check ran and passed.
std::vector<model::Result> CleanScan() {
  // Holds a passing or clean result for every check kind the fixtures below use, including a UDP
  // SIP OPTIONS that got no answer, graded warn, and one cloud result without a status code, so an
  // empty Fired list shows that these ordinary values raise no rule.
  return {
      MakeResult("tcp_port", "pass", {{"connected", true}, {"latency_ms", 12}}),
      MakeResult("dns", "pass",
                 {{"host", "sbc.example"},
                  {"addresses", Value::array({"198.18.4.10"})},
                  {"address_count", 1},
                  {"duration_ms", 4}}),
      MakeResult("cloud_reachability", "pass", {{"connected", true}, {"latency_ms", 30}}),
      MakeResult("cloud_reachability", "pass",
                 {{"connected", true}, {"status_code", 200}, {"latency_ms", 80}}),
      MakeResult("sip_options", "pass",
                 {{"protocol", "tcp"},
                  {"connected", true},
                  {"sip_status_code", 200},
                  {"sent_via_host", "10.0.0.5"},
                  {"received_via_host", "10.0.0.5"},
                  {"alg_suspected", false}}),
      MakeResult("sip_options", "warn",
                 {{"protocol", "udp"},
                  {"no_response", true},
                  {"timeout_ms", 5000},
                  {"alg_suspected", false}}),
      MakeResult("latency", "pass",
                 {{"samples", 5},
                  {"probes_attempted", 5},
                  {"latency_mean_ms", 21.4},
                  {"jitter_ms", 1.2},
                  {"packet_loss_pct", 0.0},
                  {"method", "tcp_multi_probe"}}),
      MakeResult("sip_cproxy_consistency", "pass",
                 {{"total_cproxies_tested", 6},
                  {"reachable_cproxies", 6},
                  {"failing_cproxies", 0},
                  {"inconsistent_responses", false}}),
      MakeResult("ntp_probe", "pass",
                 {{"ntp_blocked", false},
                  {"server", "pool.ntp.org"},
                  {"stratum", 2},
                  {"offset_ms", 12.5},
                  {"abs_offset_ms", 12.5},
                  {"clock_skew_risk", "none"}}),
      MakeResult("dhcp_probe", "pass",
                 {{"dhcp_servers_found", Value::array({"10.0.0.1"})},
                  {"interfaces", Value::array({{{"interface", "eth0"},
                                                {"local_ip", "10.0.0.5"},
                                                {"dhcp_server", "10.0.0.1"},
                                                {"gateway", "10.0.0.1"}}})}}),
      MakeResult("dhcp_probe", "pass",
                 {{"offers_received", 1},
                  {"server_ips", Value::array({"10.0.0.1"})},
                  {"issues", nullptr}}),
      MakeResult("stun_probe", "pass",
                 {{"rtp_range_udp_open", true},
                  {"rtp_range_blocked", false},
                  {"external_ip", "203.0.113.7"},
                  {"symmetric_nat_confirmed", false},
                  {"nat_type", "nat"}}),
      MakeResult("udp_media_probe", "pass",
                 {{"packets_sent", 30},
                  {"packets_received", 30},
                  {"loss_pct", 0.0},
                  {"public_ip", "203.0.113.7"},
                  {"mtu_64_ok", true},
                  {"mtu_1400_ok", true},
                  {"mtu_max_ok_bytes", 1400},
                  {"mtu_fragmentation_detected", false},
                  {"tcp_idle_timeout_detected", false},
                  {"udp_dns_baseline_ok", true},
                  {"udp_blocking_source", "not_detected"},
                  {"nat_binding_timeout_detected", false},
                  {"nat_type", "nat"},
                  {"udp_rtp_blocked", false},
                  {"one_way_audio_risk", "low"},
                  {"media_direction", "clear"}}),
      MakeResult("vps_probe", "pass",
                 {{"probe_recv", 30},
                  {"inbound_recv", 30},
                  {"outbound_loss_pct", 0.0},
                  {"one_way_audio_test", true},
                  {"one_way_audio_risk", false},
                  {"media_direction", "bidirectional_ok"},
                  {"nat_type", "nat"}}),
  };
}

// Pins the pack's header fields and its whole rule list, so a change to either has to be made here
// as well.
TEST(BuiltinPackTest, HeaderAndRuleOrder) {
  std::vector<DiagnosticRulePack> packs = BuiltinDiagnosticRulePacks();
  // Exactly one pack is built in.
  ASSERT_EQ(packs.size(), 1u);
  const DiagnosticRulePack& p = packs[0];
  EXPECT_EQ(p.ID, "voip-core-diagnostics");
  EXPECT_EQ(p.Name, "VoIP Core Diagnostic Signatures");
  EXPECT_EQ(p.Version, "2026.06.14");
  EXPECT_EQ(p.Kind, "diagnostic_signature_pack");
  EXPECT_EQ(p.Source, "corvane");
  EXPECT_EQ(p.Updated, "2026-06-14");
  EXPECT_EQ(p.Description,
            "Safe passive signatures for common VoIP misconfiguration and quality symptoms.");
  // The policy defaults to passive with AllowActive false, and the pack lists no references.
  EXPECT_EQ(p.Policy.DefaultMode, "passive");
  EXPECT_FALSE(p.Policy.AllowActive);
  EXPECT_TRUE(p.References.empty());

  // The IDs are compared as one ordered list, so adding, removing or reordering a rule fails here.
  std::vector<std::string> ids;
  for (const auto& r : p.Rules) ids.push_back(r.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"sip_alg_via_rewrite",
                                           "sip_alg_udp_confirmed",
                                           "sip_service_unreachable",
                                           "udp_media_path_blocked",
                                           "isp_modem_blocking_all_udp",
                                           "firewall_blocking_voip_ports",
                                           "udp_media_double_nat",
                                           "udp_media_cgnat",
                                           "udp_media_high_loss",
                                           "stun_rtp_range_blocked",
                                           "stun_symmetric_nat",
                                           "stun_double_nat",
                                           "stun_cgnat",
                                           "nat_binding_timeout_short",
                                           "outbound_udp_blocked",
                                           "inbound_udp_blocked",
                                           "double_nat_voip_failure",
                                           "symmetric_nat_sip_risk",
                                           "rogue_dhcp_server",
                                           "dhcp_server_off_subnet",
                                           "voice_jitter_above_standard_threshold",
                                           "voice_packet_loss_detected",
                                           "starbridge_blocked",
                                           "ntp_blocked_voip_failure",
                                           "ntp_clock_skew_critical",
                                           "udp_mtu_fragmentation_detected",
                                           "tcp_idle_timeout_drops_starbridge",
                                           "cproxy_inconsistent_responses",
                                           "required_dns_name_failed"}));

  // Every rule carries its own texts, and the provider's addresses are filled in.
  const std::string block(model::kProviderBlock);
  // Counts the suggested actions that name the provider block; at least 10 across the pack must do
  // so.
  int naming_block = 0;
  for (const auto& r : p.Rules) {
    // Each rule needs a description, an impact, at least one suggested action and at least one
    // tag; the rule ID labels any failure.
    EXPECT_FALSE(r.Description.empty()) << r.ID;
    EXPECT_FALSE(r.Impact.empty()) << r.ID;
    EXPECT_FALSE(r.SuggestedActions.empty()) << r.ID;
    EXPECT_FALSE(r.Tags.empty()) << r.ID;
    for (const std::string& a : r.SuggestedActions) {
      // No "${" may remain, so every placeholder in an action text has been expanded by the time
      // the pack is returned.
      EXPECT_EQ(a.find("${"), std::string::npos) << r.ID << ": " << a;
      if (a.find(block) != std::string::npos) ++naming_block;
    }
  }
  EXPECT_GE(naming_block, 10);
  // The metadata gives 29 entries, the same count as the rule IDs above.
  EXPECT_EQ(DiagnosticRuleMetadata(packs).size(), 29u);
}

// First the healthy scan must raise nothing, then each fixture must raise exactly its listed
// rules.
TEST(BuiltinPackTest, EachRuleFiresOnItsEvidenceAndTheCleanScanIsSilent) {
  // The empty list shows that the values a healthy site reports sit on the clean side of every
  // rule.
  EXPECT_EQ(Fired(CleanScan()), std::vector<std::string>{});

  // One fixture per rule: the results a check reports when it sees the problem, and every rule
  // that fires on them (some problems rightly raise two). udp_media_cgnat and stun_cgnat are
  // not here: see CGNATRulesCannotFire.
  struct Case {
    // The rule under test, printed when its case fails.
    const char* rule;
    // The results a check reports for the problem, often only the fields a rule reads; the jitter
    // fixture gives "20" as a string next to a passing 3.0, and the DNS fixture's status is "Fail"
    // with a capital F, yet both are expected to fire.
    std::vector<model::Result> results;
    // Every rule expected to fire, in evaluator order: in the ISP modem case udp_rtp_blocked also
    // raises udp_media_path_blocked, and in the double-NAT VoIP case cloud_to_customer also raises
    // inbound_udp_blocked.
    std::vector<std::string> fired;
  } cases[] = {
      {"sip_alg_via_rewrite",
       {MakeResult("sip_options", "warn",
                   {{"protocol", "tcp"},
                    {"sent_via_host", "10.0.0.5"},
                    {"received_via_host", "203.0.113.7"},
                    {"alg_suspected", true}})},
       {"sip_alg_via_rewrite"}},
      {"sip_alg_udp_confirmed",
       {MakeResult("sip_options", "fail",
                   {{"protocol", "udp"},
                    {"sent_via_host", "10.0.0.5"},
                    {"received_via_host", "203.0.113.7"},
                    {"alg_suspected", true}})},
       // The check grades a confirmed UDP ALG "fail", which the status rule also reads.
       {"sip_alg_via_rewrite", "sip_alg_udp_confirmed", "sip_service_unreachable"}},
      {"sip_service_unreachable",
       {MakeResult("sip_options", "fail",
                   {{"protocol", "tcp"}, {"connected", false}, {"error", "connection refused"}})},
       {"sip_service_unreachable"}},
      {"udp_media_path_blocked",
       {MakeResult("udp_media_probe", "fail",
                   {{"target", "echo.example:40000"},
                    {"error", "no route"},
                    {"udp_rtp_blocked", true},
                    {"one_way_audio_risk", "critical"}})},
       {"udp_media_path_blocked"}},
      {"isp_modem_blocking_all_udp",
       {MakeResult("udp_media_probe", "fail",
                   {{"udp_dns_baseline_ok", false},
                    {"udp_rtp_blocked", true},
                    {"udp_blocking_source", "isp_modem_all_udp"}})},
       {"udp_media_path_blocked", "isp_modem_blocking_all_udp"}},
      {"firewall_blocking_voip_ports",
       {MakeResult(
           "udp_media_probe", "fail",
           {{"udp_dns_baseline_ok", true}, {"udp_blocking_source", "firewall_voip_ports"}})},
       {"firewall_blocking_voip_ports"}},
      {"udp_media_double_nat",
       {MakeResult(
           "udp_media_probe", "fail",
           {{"public_ip", "192.168.1.20"}, {"nat_type", "double_nat"}, {"behind_nat", true}})},
       {"udp_media_double_nat"}},
      {"udp_media_high_loss",
       {MakeResult("udp_media_probe", "warn",
                   {{"packets_sent", 30}, {"packets_received", 26}, {"loss_pct", 13.3}})},
       {"udp_media_high_loss"}},
      {"stun_rtp_range_blocked",
       {MakeResult("stun_probe", "fail",
                   {{"rtp_range_udp_open", false},
                    {"rtp_range_blocked", true},
                    {"google_error", "i/o timeout"},
                    {"nat_type", "nat"}})},
       {"stun_rtp_range_blocked"}},
      {"stun_symmetric_nat",
       {MakeResult("stun_probe", "warn",
                   {{"cloudflare_external_port", 40001},
                    {"google_external_port", 40017},
                    {"symmetric_nat_confirmed", true},
                    {"nat_type", "symmetric_nat"}})},
       {"stun_symmetric_nat"}},
      {"stun_double_nat",
       {MakeResult("stun_probe", "fail",
                   {{"external_ip", "100.64.3.4"}, {"nat_type", "double_nat"}})},
       {"stun_double_nat"}},
      {"nat_binding_timeout_short",
       {MakeResult("udp_media_probe", "warn",
                   {{"nat_binding_timeout_detected", true}, {"nat_binding_idle_sec", 18}})},
       {"nat_binding_timeout_short"}},
      {"outbound_udp_blocked",
       {MakeResult("vps_probe", "fail",
                   {{"probe_recv", 0},
                    {"one_way_audio_risk", true},
                    {"media_direction", "customer_to_cloud"}})},
       {"outbound_udp_blocked"}},
      {"inbound_udp_blocked",
       {MakeResult("vps_probe", "fail",
                   {{"inbound_recv", 0},
                    {"one_way_audio_risk", true},
                    {"media_direction", "cloud_to_customer"}})},
       {"inbound_udp_blocked"}},
      {"double_nat_voip_failure",
       {MakeResult("vps_probe", "fail",
                   {{"public_ip", "192.168.1.20"},
                    {"nat_type", "double_nat"},
                    {"one_way_audio_risk", true},
                    {"media_direction", "cloud_to_customer"}})},
       {"inbound_udp_blocked", "double_nat_voip_failure"}},
      {"symmetric_nat_sip_risk",
       {MakeResult("vps_probe", "pass",
                   {{"nat_type", "symmetric_nat"},
                    {"one_way_audio_risk", false},
                    {"media_direction", "bidirectional_ok"}})},
       {"symmetric_nat_sip_risk"}},
      {"rogue_dhcp_server",
       {MakeResult("dhcp_probe", "fail",
                   {{"offers_received", 2},
                    {"server_ips", Value::array({"10.0.0.1", "10.0.0.77"})},
                    {"issues", "ROGUE DHCP: 2 servers responded to DHCP DISCOVER"}})},
       {"rogue_dhcp_server"}},
      {"dhcp_server_off_subnet",
       {MakeResult("dhcp_probe", "warn",
                   {{"issues", Value::array({"Interface eth0: DHCP server 10.9.9.1 is NOT on "
                                             "the local subnet (10.0.0.5/255.255.255.0)"})}})},
       {"dhcp_server_off_subnet"}},
      {"voice_jitter_above_standard_threshold",
       {MakeResult("latency", "pass", {{"jitter_ms", 3.0}, {"packet_loss_pct", 0.0}}),
        MakeResult("latency", "warn", {{"jitter_ms", "20"}, {"packet_loss_pct", 0.0}})},
       {"voice_jitter_above_standard_threshold"}},
      {"voice_packet_loss_detected",
       {MakeResult("latency", "warn", {{"jitter_ms", 2.0}, {"packet_loss_pct", 20.0}})},
       {"voice_packet_loss_detected"}},
      {"starbridge_blocked",
       {MakeResult("cloud_reachability", "fail",
                   {{"connected", false},
                    {"error", "i/o timeout"},
                    {"unreachable_targets", "198.18.4.12:2160"}})},
       {"starbridge_blocked"}},
      {"ntp_blocked_voip_failure",
       {MakeResult("ntp_probe", "fail",
                   {{"ntp_blocked", true}, {"servers_tried", Value::array({"pool.ntp.org"})}})},
       {"ntp_blocked_voip_failure"}},
      {"ntp_clock_skew_critical",
       {MakeResult(
           "ntp_probe", "fail",
           {{"ntp_blocked", false}, {"offset_ms", 45210.5}, {"clock_skew_risk", "critical"}})},
       {"ntp_clock_skew_critical"}},
      {"udp_mtu_fragmentation_detected",
       {MakeResult("udp_media_probe", "warn",
                   {{"mtu_64_ok", true},
                    {"mtu_1024_ok", false},
                    {"mtu_max_ok_bytes", 512},
                    {"mtu_fragmentation_detected", true}})},
       {"udp_mtu_fragmentation_detected"}},
      {"tcp_idle_timeout_drops_starbridge",
       {MakeResult("udp_media_probe", "warn",
                   {{"tcp_idle_timeout_detected", true}, {"starbridge_drop_risk", true}})},
       {"tcp_idle_timeout_drops_starbridge"}},
      {"cproxy_inconsistent_responses",
       {MakeResult("sip_cproxy_consistency", "fail",
                   {{"reachable_cproxies", 4},
                    {"failing_cproxies", 2},
                    {"inconsistent_responses", true},
                    {"failing_cproxy_names", "cproxy2-las, cproxy3-las"}})},
       {"cproxy_inconsistent_responses"}},
      {"required_dns_name_failed",
       {MakeResult("dns", "Fail", {{"host", "nowhere.example"}, {"error", "no such host"}})},
       {"required_dns_name_failed"}},
  };
  // Pins the number of fixtures, so dropping or adding one is noticed; with the two CGNAT rules it
  // accounts for the 29 IDs above.
  ASSERT_EQ(std::size(cases), 27u);  // all 29 rules but the two CGNAT ones
  for (const Case& c : cases) {
    // The whole ordered list must match, so an extra rule firing or a change of order fails the
    // case.
    EXPECT_EQ(Fired(c.results), c.fired) << c.rule;
  }
}

// The NAT classification of the checks never yields "cgnat": an address in 100.64.0.0/10 is
// classified "double_nat". So the two CGNAT rules, which compare nat_type with "cgnat", cannot
// fire on evidence this program produces; they stay in the pack (and in the rule count) for
// evidence from elsewhere. A CGNAT public address raises the double-NAT rules instead.
TEST(BuiltinPackTest, CGNATRulesCannotFire) {
  EXPECT_EQ(Fired({MakeResult("udp_media_probe", "fail",
                              {{"public_ip", "100.72.1.9"}, {"nat_type", "double_nat"}}),
                   MakeResult("stun_probe", "fail",
                              {{"external_ip", "100.72.1.9"}, {"nat_type", "double_nat"}})}),
            (std::vector<std::string>{"udp_media_double_nat", "stun_double_nat"}));
  // The rules themselves work: only a value no check reports makes them fire.
  EXPECT_EQ(Fired({MakeResult("udp_media_probe", "warn", {{"nat_type", "cgnat"}}),
                   MakeResult("stun_probe", "warn", {{"nat_type", "cgnat"}})}),
            (std::vector<std::string>{"udp_media_cgnat", "stun_cgnat"}));
}

// Checks placeholder expansion on its own, apart from the pack's texts.
TEST(BuiltinPackTest, ProviderPlaceholders) {
  namespace tp = model;
  // Known placeholders are replaced: CPROXY_A by the first SBC address, CPROXY_F by the sixth. The
  // unknown ${OTHER} and a lone $ pass through unchanged.
  EXPECT_EQ(
      model::ExpandProviderPlaceholders("open ${PROVIDER_BLOCK}; A=${CPROXY_A} F=${CPROXY_F}; "
                                        "${PROVISIONING_HOST} ${OTHER} $"),
      "open " + std::string(tp::kProviderBlock) +
          "; A=" + std::string(tp::kProviderSBCAddresses[0]) +
          " F=" + std::string(tp::kProviderSBCAddresses[5]) + "; " +
          std::string(tp::kProviderProvisioningHost) + " ${OTHER} $");
  // The list placeholder must contain every SBC address and exactly five commas.
  std::string all = model::ExpandProviderPlaceholders("${CPROXY_ADDRESSES}");
  for (std::string_view a : tp::kProviderSBCAddresses) {
    // The missing address labels any failure.
    EXPECT_NE(all.find(a), std::string::npos) << a;
  }
  EXPECT_EQ(std::count(all.begin(), all.end(), ','), 5);
}

}  // namespace
}  // namespace corvane::rules
