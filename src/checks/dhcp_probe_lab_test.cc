// The active DHCP probe on a bridged namespace LAN with zero, one or two dnsmasq DHCP servers.
#include <gtest/gtest.h>

#include "checks/dhcp_probe.h"
#include "model/json.h"
#include "net/udp.h"
#include "tests/lab/lab.h"

namespace corvane::checks {
namespace {

class DHCPLabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::Lab::Available()) GTEST_SKIP() << "needs root to build network namespaces";
    sw_ = lab_.AddSwitch("sw");
    pc_ = lab_.AddNamespace("pc");
    lab_.Plug(sw_, "p0", pc_, "10.0.2.50/24");
    lab_.Run(pc_, "ip route add default via 10.0.2.1");
  }

  // A DHCP server at 10.0.2.<host> on the LAN.
  void AddServer(int host) {
    const std::string n = std::to_string(host);
    const std::string ns = lab_.AddNamespace("dhcp" + n);
    lab_.Plug(sw_, "p" + n, ns, "10.0.2." + n + "/24");
    const std::string range = "--dhcp-range=10.0.2." + std::to_string(100 + 20 * host) +
                              ",10.0.2." + std::to_string(110 + 20 * host) + ",255.255.255.0,1h";
    // --port=0 turns off dnsmasq's DNS service, so each server namespace answers DHCP only.
    lab_.Start(ns, {"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--port=0",
                    "--interface=eth0", "--bind-interfaces", "--no-ping", "--user=root",
                    "--leasefile-ro", "--pid-file=/tmp/corvane-lab-dnsmasq-" + ns + ".pid", range});
    // Waits until port 67 is bound so the probe cannot race the server's start-up.
    lab_.WaitForUDPListener(ns, 67);
  }

  // The active result as the probe sees it from the PC; `block_port68` first takes port 68
  // with a socket that does not share it, as a system DHCP client might.
  model::Result Probe(bool block_port68 = false) {
    // The probe runs inside the PC namespace; its result crosses back as JSON text and is parsed
    // again here.
    const std::string text = lab_.RunIn(pc_, [&] {
      std::optional<net::UdpSocket> holder;
      // holder lives until the lambda returns, so port 68 stays taken for the whole probe.
      if (block_port68) holder = std::move(*net::UdpSocket::Bind("0.0.0.0:68"));
      return model::ToJSON(dhcpActiveResult(net::Context(), std::chrono::seconds(3))).dump();
    });
    auto r = model::ResultFromJSON(nlohmann::json::parse(text));
    // A result that fails to parse aborts the test with the parser's message.
    if (!r) throw std::runtime_error(r.error().message);
    return *r;
  }

  testing::Lab lab_;
  std::string sw_, pc_;
};

TEST_F(DHCPLabTest, OneServerPasses) {
  AddServer(1);
  model::Result r = Probe();
  EXPECT_EQ(r.Status, "pass") << r.Summary;
  EXPECT_EQ(r.Summary, "DHCP DISCOVER: 1 server responded (10.0.2.1) — no rogue DHCP detected");
  EXPECT_EQ(r.Evidence.at("listen_port"), 68);
  EXPECT_TRUE(r.Evidence.at("issues").is_null());
}

TEST_F(DHCPLabTest, SecondServerFails) {
  AddServer(1);
  AddServer(2);
  model::Result r = Probe();
  EXPECT_EQ(r.Status, "fail") << r.Summary;
  EXPECT_EQ(r.Evidence.at("offers_received"), 2);
  auto servers = r.Evidence.at("server_ips").get<std::vector<std::string>>();
  // Offers arrive in any order, so the list is sorted before comparison.
  std::sort(servers.begin(), servers.end());
  EXPECT_EQ(servers, (std::vector<std::string>{"10.0.2.1", "10.0.2.2"}));
  // rfind at position 0 checks only the prefix, since the servers that follow are listed in
  // arrival order.
  EXPECT_EQ(r.Summary.rfind("ROGUE DHCP: 2 servers responded to DHCP DISCOVER: ", 0), 0u);
}

TEST_F(DHCPLabTest, NoServerWarns) {
  model::Result r = Probe();
  EXPECT_EQ(r.Status, "warn");
  EXPECT_EQ(r.Certainty, "INFERRED");
  EXPECT_EQ(r.Summary,
            "DHCP DISCOVER sent but no OFFER received — DHCP may be broken, filtered, or on a "
            "different VLAN");
}

TEST_F(DHCPLabTest, Port68TakenIsNotObservable) {
  AddServer(1);
  model::Result r = Probe(true);
  // With 68 taken the probe listens on another port and cannot see the server's replies, hence
  // NOT_OBSERVABLE although a server runs.
  EXPECT_NE(r.Evidence.at("listen_port"), 68);
  EXPECT_EQ(r.Status, "warn") << r.Summary;
  EXPECT_EQ(r.Certainty, "NOT_OBSERVABLE");
  EXPECT_NE(r.Limitations.find("Address already in use"), std::string::npos) << r.Limitations;
}

}  // namespace
}  // namespace corvane::checks
