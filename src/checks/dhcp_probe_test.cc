/*
 * Unit tests for the two DHCP judges. judgeDHCPLeases judges the OS's lease list (passive) and
 * judgeDHCPDiscover judges the outcome of a DISCOVER (active). Each test feeds a table of Expected
 * inputs, either an Error or data, and checks Target, Status, Certainty and the exact Summary
 * text, then selected Evidence fields. No network is touched here; the lab test exercises the
 * probe itself.
 */
#include "checks/dhcp_probe.h"

#include <gtest/gtest.h>

namespace corvane::checks {
namespace {

using Leases = std::vector<dhcpAssignment>;

// Lease rows are built positionally: first the interface name, second its address, third its mask,
// and fifth the DHCP server, as the summaries and the "mask missing" case show.
TEST(DHCPPassiveTest, Judgement) {
  struct Case {
    std::string name;
    Expected<Leases> leases;
    std::string status, summary;
  };
  // The cases cover an OS-read error (warn, message appended after the prefix), an empty list
  // (pass), a clean lease, an off-subnet server (warn) and two edge cases.
  const std::vector<Case> cases = {
      {"error", std::unexpected(Error{"ipconfig /all: run ipconfig: No such file or directory"}),
       "warn",
       "DHCP passive check could not read OS network config: ipconfig /all: run ipconfig: No "
       "such file or directory"},
      {"none", Leases{}, "pass",
       "No DHCP-assigned interfaces found (static IP or no active LAN interfaces)"},
      {"one clean lease", Leases{{"eth0", "10.0.2.5", "255.255.255.0", "10.0.2.1", "10.0.2.1"}},
       "pass",
       "DHCP passive: 1 interface(s) assigned from 1 server(s) — no off-subnet or duplicate "
       "servers detected"},
      {"off subnet",
       Leases{{"Ethernet", "192.168.1.20", "255.255.255.0", "192.168.1.1", "10.0.0.1"}}, "warn",
       "DHCP: 1 issue(s) detected — Interface Ethernet: DHCP server 10.0.0.1 is NOT on the local "
       "subnet (192.168.1.20/255.255.255.0) — possible rogue or misconfigured DHCP"},
      {"mask missing: no judgement", Leases{{"VPN", "192.168.1.20", "", "", "10.0.0.1"}}, "pass",
       "DHCP passive: 1 interface(s) assigned from 1 server(s) — no off-subnet or duplicate "
       "servers detected"},
      {"zero server off subnet: both issues",
       Leases{{"Wi-Fi", "192.168.1.20", "255.255.255.0", "", "0.0.0.0"}}, "warn",
       "DHCP: 2 issue(s) detected — Interface Wi-Fi: DHCP server 0.0.0.0 is NOT on the local "
       "subnet (192.168.1.20/255.255.255.0) — possible rogue or misconfigured DHCP"},
  };
  for (const Case& c : cases) {
    model::Result r = judgeDHCPLeases(c.leases);
    EXPECT_EQ(r.Target, "dhcp-passive") << c.name;
    EXPECT_EQ(r.Status, c.status) << c.name;
    EXPECT_EQ(r.Summary, c.summary) << c.name;
  }
  // cases[0] is the error case: the passive result is NOT_OBSERVABLE rather than INFERRED.
  EXPECT_EQ(judgeDHCPLeases(cases[0].leases).Certainty, "NOT_OBSERVABLE");
  EXPECT_EQ(judgeDHCPLeases(Leases{}).Evidence.at("dhcp_interfaces"), 0);
  auto zero = judgeDHCPLeases(cases[5].leases);
  EXPECT_EQ(zero.Evidence.at("interfaces")[0].at("rogue_suspect"), false);
  EXPECT_EQ(zero.Evidence.at("interfaces")[0].at("rogue_reason"), "dhcp_server_unknown");
  EXPECT_EQ(zero.Evidence.at("dhcp_servers_found"), model::Value::array());
}

// Two distinct servers seen across interfaces give warn with a single issue naming both, even
// though each server is on its interface's subnet.
TEST(DHCPPassiveTest, TwoServers) {
  model::Result r = judgeDHCPLeases(Leases{
      {"Ethernet", "192.168.1.20", "255.255.255.0", "192.168.1.1", "192.168.1.1"},
      {"Wi-Fi", "192.168.1.30", "255.255.255.0", "192.168.1.1", "192.168.1.2"},
  });
  EXPECT_EQ(r.Status, "warn");
  EXPECT_EQ(r.Evidence.at("issues"),
            (std::vector<std::string>{
                "Multiple DHCP servers detected on this host: 192.168.1.1, 192.168.1.2 — this "
                "can cause phones to receive incorrect gateway, VLAN, or TFTP provisioning "
                "settings"}));
  EXPECT_EQ(r.Evidence.at("dhcp_servers_found").size(), 2u);
  // An interface whose server is on-subnet has no rogue_suspect key at all, rather than a false
  // one.
  EXPECT_FALSE(r.Evidence.at("interfaces")[0].contains("rogue_suspect"));
  EXPECT_EQ(r.Evidence.at("interfaces")[1].at("dhcp_server"), "192.168.1.2");
}

TEST(DHCPActiveTest, Judgement) {
  struct Case {
    std::string name;
    Expected<DHCPDiscoverOutcome> outcome;
    std::string status, certainty, summary;
  };
  // An outcome is {servers that offered, port listened on, listen error text}. Silence on 68 is
  // INFERRED, but silence on another port is NOT_OBSERVABLE because replies go to 68. Two servers
  // fail and keep their input order in the summary.
  const std::vector<Case> cases = {
      {"socket error", std::unexpected(Error{"listen UDP: boom"}), "warn", "NOT_OBSERVABLE",
       "Active DHCP DISCOVER probe could not complete: listen UDP: boom — check passive result "
       "for DHCP server info"},
      {"silence on port 68", DHCPDiscoverOutcome{{}, 68, ""}, "warn", "INFERRED",
       "DHCP DISCOVER sent but no OFFER received — DHCP may be broken, filtered, or on a "
       "different VLAN"},
      {"silence on a high port",
       DHCPDiscoverOutcome{{}, 40123, "listen udp 0.0.0.0:68: Permission denied"}, "warn",
       "NOT_OBSERVABLE",
       "DHCP DISCOVER sent but answers to port 68 could not be observed — check passive result "
       "for DHCP server info"},
      {"one server", DHCPDiscoverOutcome{{"10.0.2.1"}, 68, ""}, "pass", "VERIFIED",
       "DHCP DISCOVER: 1 server responded (10.0.2.1) — no rogue DHCP detected"},
      {"two servers", DHCPDiscoverOutcome{{"10.0.2.2", "10.0.2.1"}, 68, ""}, "fail", "VERIFIED",
       "ROGUE DHCP: 2 servers responded to DHCP DISCOVER: 10.0.2.2, 10.0.2.1 — phones may "
       "receive incorrect network config"},
  };
  for (const Case& c : cases) {
    model::Result r = judgeDHCPDiscover(c.outcome);
    EXPECT_EQ(r.Target, "dhcp-active") << c.name;
    EXPECT_EQ(r.Status, c.status) << c.name;
    EXPECT_EQ(r.Certainty, c.certainty) << c.name;
    EXPECT_EQ(r.Summary, c.summary) << c.name;
  }
  // Even the error result carries an empty offers array, so readers need not test for a missing
  // key.
  EXPECT_EQ(judgeDHCPDiscover(cases[0].outcome).Evidence.at("offers"), model::Value::array());
  EXPECT_TRUE(judgeDHCPDiscover(cases[3].outcome).Evidence.at("issues").is_null());
  // For the rogue case the issues field holds the summary string itself; for one server it is
  // null.
  EXPECT_EQ(judgeDHCPDiscover(cases[4].outcome).Evidence.at("issues"), cases[4].summary);
  // The listen error from the outcome is carried into Limitations.
  EXPECT_NE(judgeDHCPDiscover(cases[2].outcome).Limitations.find("Permission denied"),
            std::string::npos);
}

}  // namespace
}  // namespace corvane::checks
