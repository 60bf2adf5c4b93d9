// Discovery on a bridged namespace LAN with peer namespaces: a phone with a Poly MAC prefix,
// a host whose reverse name dnsmasq serves, and the DNS server itself.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "checks/discovery.h"
#include "engine/runner.h"
#include "model/json.h"
#include "tests/lab/lab.h"
#include "topology/build_topology.h"

namespace corvane::checks {
namespace {

class DiscoveryLabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::Lab::Available()) GTEST_SKIP() << "needs root to build network namespaces";
    sw_ = lab_.AddSwitch("sw");
    pc_ = lab_.AddNamespace("pc");
    Attach(pc_, "10", "");
  }

  // The switch port name and the last octet both come from host; an empty mac keeps the
  // namespace's own address.
  void Attach(const std::string& ns, const std::string& host, const std::string& mac) {
    lab_.Plug(sw_, "p" + host, ns, "10.0.3." + host + "/24");
    if (!mac.empty()) lab_.Run(ns, "ip link set eth0 address " + mac);
  }

  testing::Lab lab_;
  std::string sw_, pc_;
};

TEST_F(DiscoveryLabTest, DevicesIdentifiedAndInTheDeviceList) {
  const std::string phone = lab_.AddNamespace("phone");
  Attach(phone, "20", "00:04:f2:11:22:33");
  const std::string desk = lab_.AddNamespace("desk");
  // A first byte of 02 sets the locally administered bit, so any vendor must come from the reverse
  // name.
  Attach(desk, "30", "02:10:20:30:40:50");
  const std::string dns = lab_.AddNamespace("dns");
  Attach(dns, "2", "02:10:20:30:40:02");
  lab_.Start(dns, {"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
                   "--no-hosts", "--interface=eth0", "--bind-interfaces", "--user=root",
                   "--pid-file=/tmp/corvane-lab-dnsmasq-" + dns + ".pid",
                   "--ptr-record=30.3.0.10.in-addr.arpa,yealink-t54w.lab"});
  lab_.WaitForUDPListener(dns, 53);
  // One-second timeout and a single attempt, so peers without a PTR record do not stretch the
  // scan.
  lab_.SetResolvConf(pc_, "nameserver 10.0.3.2\noptions timeout:1 attempts:1\n");

  // Discovery runs inside the PC namespace and hands its results back as JSON text.
  const std::string text = lab_.RunIn(pc_, [] {
    auto results = Discovery().Run(net::Context(), model::Args{});
    model::OrderedJSON out = model::OrderedJSON::array();
    for (const auto& r : results) out.push_back(model::ToJSON(r));
    return out.dump();
  });
  std::vector<model::Result> results;
  for (const auto& j : nlohmann::json::parse(text)) results.push_back(*model::ResultFromJSON(j));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].Target, "local-interfaces");
  EXPECT_EQ(results[0].Status, "pass");
  EXPECT_EQ(results[0].Evidence.at("active_count"), 1);
  EXPECT_EQ(results[1].Target, "arp-scan");
  EXPECT_EQ(results[1].Status, "pass") << results[1].Summary;

  // The runner's device list and the topology take the devices from the ARP result.
  const auto devices = engine::ExtractDeviceList(results);
  // Three peers are expected: the phone, the desk host and the DNS server.
  ASSERT_EQ(devices.size(), 3u) << results[1].Summary;
  std::map<std::string, model::DiscoveredDevice> by_ip;
  for (const auto& d : devices) by_ip[d.IP] = d;
  const auto& poly = by_ip.at("10.0.3.20");
  EXPECT_EQ(poly.MAC, "00:04:f2:11:22:33");
  EXPECT_EQ(poly.Vendor, "Poly (Polycom)");
  EXPECT_EQ(poly.DeviceType, "voip_phone");
  EXPECT_EQ(poly.Certainty, "INFERRED");
  // MAC prefix known and no name: 50.
  EXPECT_EQ(poly.ConfidencePct, 50);
  const auto& named = by_ip.at("10.0.3.30");
  EXPECT_EQ(named.Hostname, "yealink-t54w.lab");
  EXPECT_EQ(named.Vendor, "Yealink");
  EXPECT_EQ(named.DeviceType, "voip_phone");
  EXPECT_EQ(named.Certainty, "INFERRED");
  // Vendor from the name pattern plus a name: 75.
  EXPECT_EQ(named.ConfidencePct, 75);
  EXPECT_EQ(named.Evidence,
            (std::vector<std::string>{"hostname pattern: Yealink", "rDNS: yealink-t54w.lab"}));
  const auto& bare = by_ip.at("10.0.3.2");
  EXPECT_EQ(bare.Certainty, "UNCONFIRMED");
  // Neither a vendor nor a name: 10.
  EXPECT_EQ(bare.ConfidencePct, 10);

  model::ScanContext context;
  context.DeviceList = devices;
  const model::NetworkTopology topology =
      topology::BuildTopology("crv_lab", "pc", results, context, devices);
  ASSERT_TRUE(topology.Nodes);
  std::map<std::string, std::string> device_nodes;  // ID -> type
  for (const auto& node : *topology.Nodes) {
    if (node.ID.starts_with("device:")) device_nodes[node.ID] = node.Type;
  }
  // The topology gives voip_phone devices the node type ip_phone; unknown stays unknown.
  EXPECT_EQ(device_nodes, (std::map<std::string, std::string>{{"device:10.0.3.2", "unknown"},
                                                              {"device:10.0.3.20", "ip_phone"},
                                                              {"device:10.0.3.30", "ip_phone"}}));
}

// 254 hosts, 50 in flight and 150 ms each make a full warm-up about six rounds, roughly 0.9 s.
// Cancelling at 200 ms leaves about two rounds, around 100 attempts started, so the count falls
// strictly between 0 and 254.
TEST_F(DiscoveryLabTest, WarmUpStopsStartingWhenCancelled) {
  // Nothing answers on this LAN, so every attempt runs its full 150 ms.
  const std::string text = lab_.RunIn(pc_, [] {
    net::Canceller c;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      c.Cancel();
    });
    const size_t started = warmARPCache(c.context(), localSubnetHosts());
    stopper.join();
    return std::to_string(started);
  });
  EXPECT_GT(std::stoul(text), 0u);
  EXPECT_LT(std::stoul(text), 254u);
}

}  // namespace
}  // namespace corvane::checks
