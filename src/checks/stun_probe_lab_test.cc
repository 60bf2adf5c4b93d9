// The STUN probe against coturn in an "internet" namespace, behind an nftables masquerading
// router namespace, with the router's rules varied per case.
#include <gtest/gtest.h>

#include "checks/stun_probe.h"
#include "model/json.h"
#include "tests/lab/lab.h"

namespace corvane::checks {
namespace {

struct Routed {
  std::string outside_prefix = "198.18.0";  // the router's outside network (x.1) and server (x.2)
  std::string masquerade = "masquerade";
  std::string forward_rule;  // an extra nft rule in the router's forward chain
};

model::Result runBehindRouter(testing::Lab& lab, const Routed& setup) {
  const std::string pc = lab.AddNamespace("pc");
  const std::string rtr = lab.AddNamespace("rtr");
  const std::string inet = lab.AddNamespace("inet");
  const std::string& p = setup.outside_prefix;
  lab.Link(pc, "eth0", "10.0.1.2/24", rtr, "lan0", "10.0.1.1/24");
  lab.Link(rtr, "wan0", p + ".1/24", inet, "eth0", p + ".2/24");
  lab.Run(pc, "ip route add default via 10.0.1.1");
  lab.Run(rtr,
          "sysctl -qw net.ipv4.ip_forward=1 && nft add table ip lab && "
          "nft 'add chain ip lab post { type nat hook postrouting priority 100; }' && "
          "nft 'add chain ip lab filt { type filter hook forward priority 0; }' && "
          "nft add rule ip lab post oifname wan0 " +
              setup.masquerade);
  if (!setup.forward_rule.empty()) lab.Run(rtr, "nft add rule ip lab filt " + setup.forward_rule);
  for (int port : {3478, 19302}) {
    lab.Start(inet, {"turnserver", "-n", "--stun-only", "--no-tls", "--no-dtls", "--no-cli",
                     "--no-rfc5780", "--no-stdout-log", "--log-file=/dev/null",
                     "--pidfile=/dev/null", "-L", p + ".2", "-p", std::to_string(port)});
    lab.WaitForUDPListener(inet, port);
  }
  const std::string text = lab.RunIn(pc, [&] {
    model::Args args;
    args.Services.STUNGeneral = p + ".2:3478";
    args.Services.STUNRTPRange = p + ".2:19302";
    auto results = STUNProbe().Run(net::Context(), args);
    return model::ToJSON(results.at(0)).dump();
  });
  auto result = model::ResultFromJSON(nlohmann::json::parse(text));
  if (!result) throw std::runtime_error(result.error().message);
  return *result;
}

class STUNLabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::Lab::Available()) GTEST_SKIP() << "needs root to build network namespaces";
  }
  testing::Lab lab_;
};

TEST_F(STUNLabTest, MasqueradingRouterIsPlainNAT) {
  model::Result r = runBehindRouter(lab_, {});
  EXPECT_EQ(r.Status, "pass") << r.Summary;
  EXPECT_EQ(r.Evidence.at("nat_type"), "nat");
  EXPECT_EQ(r.Evidence.at("external_ip"), "198.18.0.1");
  EXPECT_EQ(r.Evidence.at("symmetric_nat_confirmed"), false);
  EXPECT_EQ(r.Summary.rfind("UDP open, NAT: nat, ext IP: 198.18.0.1, RTP-range port 19302 open", 0),
            0u)
      << r.Summary;
}

TEST_F(STUNLabTest, FullyRandomMasqueradeIsSymmetric) {
  model::Result r = runBehindRouter(lab_, {.masquerade = "masquerade fully-random"});
  EXPECT_EQ(r.Status, "warn") << r.Summary;
  EXPECT_EQ(r.Evidence.at("nat_type"), "symmetric_nat");
  EXPECT_EQ(r.Evidence.at("symmetric_nat_confirmed"), true);
  EXPECT_NE(r.Evidence.at("cloudflare_external_port"), r.Evidence.at("google_external_port"));
}

TEST_F(STUNLabTest, RTPRangePortDropped) {
  const auto start = std::chrono::steady_clock::now();
  model::Result r = runBehindRouter(lab_, {.forward_rule = "udp dport 19302 drop"});
  EXPECT_EQ(r.Status, "fail") << r.Summary;
  EXPECT_EQ(r.Evidence.at("rtp_range_blocked"), true);
  EXPECT_EQ(r.Evidence.at("google_error"), "no response from 198.18.0.2:19302");
  // The wait ends at the probe's own 4-second limit (generous margin for a loaded machine).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(STUNLabTest, AllUDPDropped) {
  model::Result r = runBehindRouter(lab_, {.forward_rule = "meta l4proto udp drop"});
  EXPECT_EQ(r.Status, "fail") << r.Summary;
  EXPECT_EQ(r.Summary,
            "STUN failed on both Cloudflare:3478 and Google:19302 — outbound UDP is completely "
            "blocked");
  EXPECT_EQ(r.Evidence.at("nat_type"), "unknown");
}

TEST_F(STUNLabTest, ServerBetweenTwoNATsSeesCarrierGradeAddress) {
  // The server sits on the carrier's side of the site router, in 100.64.0.0/10, as a STUN
  // server would see a site whose ISP modem does a second NAT.
  model::Result r = runBehindRouter(lab_, {.outside_prefix = "100.64.0"});
  EXPECT_EQ(r.Status, "fail") << r.Summary;
  EXPECT_EQ(r.Evidence.at("nat_type"), "double_nat");
  EXPECT_EQ(r.Evidence.at("external_ip"), "100.64.0.1");
}

}  // namespace
}  // namespace corvane::checks
