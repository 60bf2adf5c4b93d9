// The scanner's side of the NAT router scenarios (run.sh sets up the namespaces, the router's
// rules and the real corvane-probe at 198.18.12.2, then runs one test per scenario in the
// site namespace). Run on its own, every test skips.
#include <gtest/gtest.h>

#include <cstdlib>

#include "checks/sip.h"
#include "checks/sip_alg_mirror.h"
#include "checks/udp_media_probe.h"
#include "checks/vps_probe.h"

namespace corvane::checks {
namespace {

using namespace std::chrono_literals;

constexpr char kServer[] = "198.18.12.2";
constexpr char kToken[] = "nat-test-token";
constexpr char kSite[] = "10.12.0.2";         // the scanner's own address, behind the router
constexpr char kPublic[] = "198.18.12.1";     // the router's public address
constexpr char kSIPServer[] = "198.18.12.3";  // SIPp, answering OPTIONS

class ProbeNATScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("CORVANE_PROBE_NAT") == nullptr) GTEST_SKIP() << "run through run.sh";
  }
  model::Result vps() {
    return runVPSProbe(net::Context(), "lab", std::string(kServer) + ":7090", kToken);
  }
  model::Result media(MediaProbeTimings t) {
    return runUDPMediaProbe(net::Context(), std::string(kServer) + ":40000",
                            std::string(kServer) + ":50000", model::PublicServices{}, t);
  }
  model::Result sipOptionsUDP() {
    const model::Target target{.Label = "sbc", .Host = kSIPServer, .Port = 5060, .Protocol = "sip"};
    return udpSIPOptionsResult(net::Context(), target, {.udp = 2s});
  }
  // The TCP and the UDP result of the mirror on the probe host.
  std::vector<model::Result> mirror() {
    return sipALGMirrorResults(net::Context(), "lab", std::string(kServer) + ":7090",
                               {.timeouts = {.connect = 2s, .exchange = 2s, .udp = 2s}});
  }
  // Short waits; the router's time-outs are set to match (run.sh).
  static MediaProbeTimings fast() {
    return {.exchange = 2s, .nat_silence = 1s, .tcp_hold = 2500ms, .tcp_tick = 1s, .tcp_wait = 5s};
  }
  static MediaProbeTimings idleTimings() {
    MediaProbeTimings t = fast();
    t.tcp_tick = 3s;
    t.tcp_hold = 7s;
    t.tcp_wait = 10s;
    return t;
  }
};

TEST_F(ProbeNATScenario, Healthy) {
  model::Result v = vps();
  EXPECT_EQ(v.Status, "pass") << v.Summary;
  EXPECT_EQ(v.Evidence["media_direction"], "bidirectional_ok");
  EXPECT_EQ(v.Evidence["public_ip"], "198.18.12.1");
  EXPECT_EQ(v.Evidence["probe_recv"], 30);
  model::Result m = media(fast());
  EXPECT_EQ(m.Status, "pass") << m.Summary;
  EXPECT_EQ(m.Evidence["packets_received"], 30);
  EXPECT_EQ(m.Evidence["rtp_range_vps_open"], true);
  EXPECT_EQ(m.Evidence["mtu_max_ok_bytes"], 1400);
  EXPECT_EQ(m.Evidence["nat_binding_timeout_detected"], false);
  EXPECT_EQ(m.Evidence["tcp_idle_timeout_detected"], false);
}

TEST_F(ProbeNATScenario, UDPOutboundDropped) {
  model::Result v = vps();
  EXPECT_EQ(v.Status, "fail");
  EXPECT_EQ(v.Summary,
            "[lab] outbound RTP/UDP is blocked before the cloud probe (probe received 0/30)");
  EXPECT_EQ(v.Evidence["media_direction"], "customer_to_cloud");
  model::Result m = media(fast());
  EXPECT_EQ(m.Status, "fail");
  EXPECT_EQ(m.Evidence["media_direction"], "blocked");
  EXPECT_EQ(m.Evidence["udp_rtp_blocked"], true);
  EXPECT_EQ(m.Evidence["udp_blocking_source"], "isp_modem_all_udp");  // no resolver answers
  EXPECT_EQ(m.Evidence.count("nat_binding_timeout_detected"), 0u);
}

TEST_F(ProbeNATScenario, EchoesDroppedOnReturn) {
  model::Result v = vps();
  EXPECT_EQ(v.Status, "fail");
  EXPECT_EQ(v.Summary,
            "[lab] return RTP/UDP is blocked after reaching the cloud probe (return received "
            "0/30)");
  EXPECT_EQ(v.Evidence["probe_recv"], 30);
}

TEST_F(ProbeNATScenario, NewInboundDropped) {
  model::Result v = vps();
  EXPECT_EQ(v.Status, "fail");
  EXPECT_EQ(v.Summary,
            "[lab] inbound RTP/UDP media path is blocked (inbound received 0/30, echo loss 0%)");
  EXPECT_EQ(v.Evidence["outbound_recv"], 30);
}

TEST_F(ProbeNATScenario, MTUOver1100Dropped) {
  // A failing size takes three attempts (up to 3.6 s); the binding test's silence gives the
  // MTU test that time before its report is taken, as the real 18 s do.
  MediaProbeTimings t = fast();
  t.nat_silence = 3s;
  model::Result m = media(t);
  EXPECT_EQ(m.Evidence["mtu_max_ok_bytes"], 1024) << m.Summary;
  EXPECT_EQ(m.Evidence["mtu_1400_ok"], false);
  EXPECT_EQ(m.Evidence["mtu_fragmentation_detected"], true);
}

// The router forgets idle TCP after 2 s; the hold test's ticks come 3 s apart.
void expectTCPIdleDrop(model::Result m) {
  EXPECT_EQ(m.Evidence["tcp_idle_timeout_detected"], true) << m.Summary;
  EXPECT_EQ(m.Evidence["starbridge_drop_risk"], true);
  EXPECT_EQ(m.Status, "fail");
  EXPECT_EQ(m.Summary.rfind("TCP IDLE TIMEOUT: ", 0), 0u) << m.Summary;
}

TEST_F(ProbeNATScenario, TCPIdleReset) {
  // ... and resets what it no longer knows.
  expectTCPIdleDrop(media(idleTimings()));
}

TEST_F(ProbeNATScenario, TCPIdleSilentDrop) {
  // ... and drops what it no longer knows, without a word: the writes still succeed locally.
  expectTCPIdleDrop(media(idleTimings()));
}

TEST_F(ProbeNATScenario, NATBindingExpires) {
  // The router forgets UDP bindings after 3 s and maps new ones to random ports.
  MediaProbeTimings t = fast();
  t.nat_silence = 6s;
  model::Result m = media(t);
  EXPECT_EQ(m.Evidence["packets_received"], 30) << m.Summary;
  EXPECT_EQ(m.Evidence["nat_binding_timeout_detected"], true);
  EXPECT_EQ(m.Evidence["nat_binding_idle_sec"], 6);
  EXPECT_EQ(m.Evidence["one_way_audio_risk"], "high-intermittent");
  EXPECT_EQ(m.Status, "fail");
}

TEST_F(ProbeNATScenario, SIPHelper) {
  // The kernel's SIP helper rewrites the request's Via and Contact to the public address and
  // the answer's Via back: the OPTIONS probe sees its own Via and reports no rewrite.
  model::Result options = sipOptionsUDP();
  EXPECT_EQ(options.Status, "pass") << options.Summary;
  EXPECT_EQ(options.Evidence["sent_via_host"], kSite);
  EXPECT_EQ(options.Evidence["received_via_host"], kSite);
  EXPECT_EQ(options.Evidence["alg_suspected"], false);

  // The mirror saw the rewritten request.
  std::vector<model::Result> m = mirror();
  ASSERT_EQ(m.size(), 2u);
  const model::Result& udp = m[1];
  EXPECT_EQ(udp.Status, "fail") << udp.Summary;
  EXPECT_EQ(udp.Certainty, "VERIFIED");
  EXPECT_EQ(udp.Evidence.at("sent_host"), kSite);
  EXPECT_EQ(udp.Evidence.at("received_via_host"), kPublic);
  EXPECT_EQ(udp.Evidence.at("received_contact_host"), kPublic);
  EXPECT_EQ(udp.Evidence.at("alg_detected"), true);
  EXPECT_EQ(udp.Summary.rfind("[lab] SIP ALG CONFIRMED on UDP: the request left with host "
                              "10.12.0.2 and reached the probe rewritten to 198.18.12.1 (Via, "
                              "Contact",
                              0),
            0u)
      << udp.Summary;
  // The helper watches UDP only: over TCP the request arrives as written, through NAT.
  const model::Result& tcp = m[0];
  EXPECT_EQ(tcp.Status, "pass") << tcp.Summary;
  EXPECT_EQ(tcp.Evidence.at("alg_detected"), false);
  EXPECT_EQ(tcp.Evidence.at("nat_detected"), true);
}

TEST_F(ProbeNATScenario, SIPNoHelper) {
  model::Result options = sipOptionsUDP();
  EXPECT_EQ(options.Status, "pass") << options.Summary;
  for (const model::Result& r : mirror()) {
    EXPECT_EQ(r.Status, "pass") << r.Summary;
    EXPECT_EQ(r.Evidence.at("received_via_host"), kSite);
    EXPECT_EQ(r.Evidence.at("nat_detected"), true);
    EXPECT_EQ(r.Evidence.at("source_address").get<std::string>().rfind(kPublic, 0), 0u);
    EXPECT_NE(r.Summary.find("through NAT from 198.18.12.1 (plain NAT without SIP rewriting)"),
              std::string::npos)
        << r.Summary;
  }
}

}  // namespace
}  // namespace corvane::checks
