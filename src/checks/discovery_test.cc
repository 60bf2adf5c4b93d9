/*
 * Unit tests for the parts of discovery that need no lab: the ARP table parsers against captured
 * fixture files, device identification from MAC prefix and hostname, the interfaces result, and
 * the warm-up host list. Interfaces are built in memory by iface. The cancelled-context case calls
 * warmARPCache but contacts nothing, since no attempt may start.
 */
#include "checks/discovery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "checks/device_identity.h"
#include "model/json.h"
#include "tests/support/test_data.h"

namespace corvane::checks {
namespace {

// Reads the whole file as bytes; a missing or empty file fails the current test and returns "", so
// the comparison fails too.
std::string fixture(const std::string& name) {
  std::ifstream in(testing::TestDataPath("arp/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_FALSE(s.str().empty()) << name;
  return s.str();
}

TEST(ARPTableTest, Fixtures) {
  // Windows: header lines skipped, broadcast and multicast left out, upper-case hyphenated MACs
  // normalised, the second section's repeat of 192.168.1.30 ignored.
  EXPECT_EQ(parseARPOutput(fixture("windows.txt")),
            (std::vector<arpEntry>{{"192.168.1.1", "94:8f:cf:12:34:56"},
                                   {"192.168.1.30", "00:04:f2:aa:bb:cc"},
                                   {"10.20.0.1", "80:2a:a8:01:02:03"}}));
  // macOS drops leading zeros ("0:4:f2:..."): such lines do not match the two-digit pattern.
  EXPECT_EQ(parseARPOutput(fixture("macos.txt")),
            (std::vector<arpEntry>{{"192.168.1.1", "94:8f:cf:12:34:56"},
                                   {"192.168.1.40", "64:16:7f:01:02:03"}}));
  EXPECT_EQ(parseProcNetARP(fixture("proc_net_arp.txt")),
            (std::vector<arpEntry>{{"10.0.3.1", "52:54:00:12:34:56"},
                                   {"10.0.3.20", "00:04:f2:aa:bb:cc"},
                                   {"10.0.3.30", "00:50:56:00:00:01"}}));
}

TEST(DeviceIdentityTest, Identification) {
  struct Case {
    std::string mac, hostname, vendor, type, certainty;
    int64_t confidence;
    std::optional<std::vector<std::string>> evidence;
  };
  // Each case lists MAC, hostname, then the expected vendor, type, certainty, confidence and
  // evidence.
  const std::vector<Case> cases = {
      {"00:04:f2:aa:bb:cc", "", "Poly (Polycom)", "voip_phone", "INFERRED", 50,
       std::vector<std::string>{"OUI: Poly (Polycom)"}},
      {"02:00:00:00:00:01", "SEP001122334455", "Cisco", "voip_phone", "INFERRED", 75,
       std::vector<std::string>{"hostname pattern: Cisco", "rDNS: SEP001122334455"}},
      {"60-45-CB-00-00-01", "front-ring-cam", "Microsoft", "camera", "INFERRED", 75,
       std::vector<std::string>{"OUI: Microsoft", "rDNS: front-ring-cam"}},
      {"02:00:00:00:00:01", "matt-laptop", "", "unknown", "UNCONFIRMED", 20,
       std::vector<std::string>{"rDNS: matt-laptop"}},
      {"02:00:00:00:00:01", "", "", "unknown", "UNCONFIRMED", 10, std::nullopt},
  };
  for (const Case& c : cases) {
    model::DiscoveredDevice d = identifyDevice("10.0.0.9", c.mac, c.hostname);
    EXPECT_EQ(d.Vendor, c.vendor) << c.mac << " " << c.hostname;
    EXPECT_EQ(d.DeviceType, c.type) << c.mac << " " << c.hostname;
    EXPECT_EQ(d.Certainty, c.certainty) << c.mac << " " << c.hostname;
    EXPECT_EQ(d.ConfidencePct, c.confidence) << c.mac << " " << c.hostname;
    EXPECT_EQ(d.Evidence, c.evidence) << c.mac << " " << c.hostname;
    EXPECT_EQ(d.Limitations, "Identification based on passive observation only.");
  }
  EXPECT_EQ(hostnameHints("att-router-1").first, "AT&T");
  EXPECT_EQ(hostnameHints("spring-office").first, "Ring (Amazon)");
  EXPECT_EQ(hostnameHints("router.asus.com").first, "ASUS");
  EXPECT_EQ(hostnameHints("DiskStation-Synology").second, "server");
  EXPECT_EQ(ouiLookup("00:04:f2"),
            (std::pair<std::string, std::string>{"Poly (Polycom)", "voip_phone"}));
  // A prefix one character short matches nothing and gives "" and "unknown".
  EXPECT_EQ(ouiLookup("00:04:f"), (std::pair<std::string, std::string>{"", "unknown"}));
}

net::Interface iface(std::string name, bool up, bool loopback,
                     std::vector<net::InterfaceAddress> addresses, std::string mac = "") {
  return {.name = std::move(name),
          .up = up,
          .loopback = loopback,
          .hardware_address = std::move(mac),
          .addresses = std::move(addresses)};
}

TEST(DiscoveryTest, Interfaces) {
  auto r = interfacesResult(std::vector<net::Interface>{
      iface("lo", true, true, {{"127.0.0.1", 8}}),
      iface("eth0", true, false, {{"10.1.2.3", 16}, {"fe80::1", 64}}, "52:54:00:aa:bb:cc"),
      iface("wlan0", false, false, {})});
  EXPECT_EQ(r.Status, "pass");
  EXPECT_EQ(r.Summary, "1 active network interface(s) found");
  // Keys appear sorted in the dump, so the expected string lists them alphabetically; lo is absent
  // and wlan0's ip_addresses is null.
  EXPECT_EQ(model::Value(r.Evidence.at("interfaces")).dump(),
            R"([{"hw_addr":"52:54:00:aa:bb:cc","ip_addresses":["10.1.2.3/16","fe80::1/64"],)"
            R"("name":"eth0","up":true},{"ip_addresses":null,"name":"wlan0","up":false}])");

  auto only_lo = interfacesResult(std::vector<net::Interface>{iface("lo", true, true, {})});
  EXPECT_EQ(only_lo.Status, "warn");
  EXPECT_TRUE(only_lo.Evidence.at("interfaces").is_null());
  EXPECT_EQ(only_lo.Evidence.at("active_count"), 0);

  auto failed = interfacesResult(std::unexpected(Error{"list interfaces: boom"}));
  EXPECT_EQ(failed.Status, "error");
  EXPECT_EQ(failed.Summary, "interface enumeration failed: list interfaces: boom");
  // An enumeration error produces no evidence at all.
  EXPECT_TRUE(failed.Evidence.empty());
}

TEST(DiscoveryTest, WarmUpStaysInsideTheLocal24s) {
  auto hosts = localSubnetHosts(std::vector<net::Interface>{
      iface("lo", true, true, {{"127.0.0.1", 8}}),
      iface("eth0", true, false, {{"10.1.2.3", 16}, {"fe80::1", 64}}),
      iface("eth1", true, false, {{"10.1.2.99", 24}}),      // same /24: nothing new
      iface("wlan0", false, false, {{"192.168.9.9", 24}}),  // down
  });
  ASSERT_EQ(hosts.size(), 254u);
  EXPECT_EQ(hosts.front(), "10.1.2.1");
  EXPECT_EQ(hosts.back(), "10.1.2.254");
  EXPECT_TRUE(localSubnetHosts(std::unexpected(Error{"x"})).empty());

  // Once the context has ended no attempt starts.
  net::Canceller cancelled;
  cancelled.Cancel();
  // With the context already ended no host is contacted, which keeps this test off the network.
  EXPECT_EQ(warmARPCache(cancelled.context(), hosts), 0u);
}

}  // namespace
}  // namespace corvane::checks
