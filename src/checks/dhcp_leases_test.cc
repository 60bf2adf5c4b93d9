/*
 * Tests for the lease readers: the Windows `ipconfig /all` parser against a recorded output, the
 * IP and subnet helpers, the three Linux lease formats, and the collection of lease files under a
 * temporary root. Fixtures come from the test data directory under "dhcp/". The dhcpcd case builds
 * its reply from buildDHCPDiscover, so it relies on that function's header layout.
 */
#include "checks/dhcp_leases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "checks/dhcp_packet.h"
#include "tests/support/test_data.h"

namespace corvane::checks {
namespace {

// Reads the whole file in binary mode, so dhcpcd bytes and line endings arrive unchanged. A
// missing or empty fixture fails the test here with its name, and the returned "" then also makes
// the caller's comparison fail.
std::string fixture(const std::string& name) {
  std::ifstream in(testing::TestDataPath("dhcp/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_FALSE(s.str().empty()) << name;
  return s.str();
}

TEST(IpconfigTest, FixtureOfRealOutput) {
  // Ethernet: "(Preferred)" cut, IPv6 gateway line first (empty gateway, the indented IPv4
  // gateway below it ignored); Wi-Fi: plain; Static LAN: DHCP off; Bluetooth: no server;
  // VPN: "(Duplicate)" cut, no mask.
  const std::vector<dhcpAssignment> want = {
      {"Ethernet adapter Ethernet", "192.168.1.20", "255.255.255.0", "", "10.0.0.1"},
      {"Wireless LAN adapter Wi-Fi", "10.20.0.57", "255.255.0.0", "10.20.0.1", "10.20.0.1"},
      {"Ethernet adapter VPN", "10.8.0.6", "", "", "10.8.0.1"},
  };
  EXPECT_EQ(parseIpconfigAll(fixture("ipconfig_all.txt")), want);
  // Text with no adapter header yields no leases, and so does empty input, rather than a
  // half-filled record.
  EXPECT_TRUE(parseIpconfigAll("no adapter headers here\n  just text\n").empty());
  EXPECT_TRUE(parseIpconfigAll("").empty());
}

TEST(IpconfigTest, ExtractAndSubnet) {
  EXPECT_EQ(extractIPValue("IPv4 Address. . . : 192.168.1.20(Preferred)"), "192.168.1.20");
  // An IPv6 gateway with a zone index is not accepted as an IP, so it gives "", the same as a
  // non-IP value or a line without a colon.
  EXPECT_EQ(extractIPValue("Default Gateway . : fe80::1%12"), "");
  EXPECT_EQ(extractIPValue("DHCP Server . . . : not-an-ip"), "");
  EXPECT_EQ(extractIPValue("no colon"), "");
  EXPECT_FALSE(sameSubnet("192.168.1.20", "10.0.0.1", "255.255.255.0"));
  EXPECT_TRUE(sameSubnet("192.168.1.20", "192.168.1.1", "255.255.255.0"));
  EXPECT_TRUE(sameSubnet("192.168.1.20", "10.0.0.1", ""));  // no judgement without a mask
  // An IPv6 local address means not all three values are IPv4, so there is no judgement and the
  // result is true.
  EXPECT_TRUE(sameSubnet("fe80::1", "10.0.0.1", "255.255.255.0"));
}

TEST(LinuxLeaseTest, Formats) {
  EXPECT_EQ(parseNetworkdLease(fixture("networkd.lease"), "enp1s0"),
            (std::vector<dhcpAssignment>{
                {"enp1s0", "10.0.2.57", "255.255.255.0", "10.0.2.1", "10.0.2.1"}}));
  EXPECT_TRUE(parseNetworkdLease("ADDRESS=10.0.2.57\n", "x").empty());  // no server

  // The renewal of enp0s31f6 (third block) replaces its first lease, keeping its position.
  EXPECT_EQ(parseDhclientLeases(fixture("dhclient.leases"), "?"),
            (std::vector<dhcpAssignment>{
                {"enp0s31f6", "192.168.1.45", "255.255.255.0", "192.168.1.1", "192.168.50.1"},
                {"wlp2s0", "10.20.0.80", "255.255.0.0", "10.20.0.1", "10.20.0.1"}}));
  EXPECT_TRUE(parseDhclientLeases("lease {\n interface \"eth0\";\n", "x").empty());  // unclosed

  // dhcpcd keeps the server's ACK as it came.
  std::string ack = buildDHCPDiscover(1, {});
  // Op byte 2 turns the DISCOVER into a reply. Cutting to 240 bytes keeps the header and cookie
  // but drops the request's own options, so only the options appended below are seen.
  ack[0] = 2;
  ack.resize(240);
  // Bytes 16 to 19 are yiaddr, the address the server assigns, so the expected local_ip is
  // 10.0.2.123.
  ack[16] = 10, ack[17] = 0, ack[18] = 2, ack[19] = 123;
  // The explicit length of 22 is needed because the literal contains zero bytes, at which a plain
  // C string would stop.
  ack += std::string(
      "\x35\x01\x05\x01\x04\xff\xff\xff\x00\x03\x04\x0a\x00\x02\x01"
      "\x36\x04\x0a\x00\x02\x01\xff",
      22);
  EXPECT_EQ(parseDhcpcdLease(ack, "eth0"),
            (std::vector<dhcpAssignment>{
                {"eth0", "10.0.2.123", "255.255.255.0", "10.0.2.1", "10.0.2.1"}}));
  // One byte short of the 240-byte header and cookie gives no lease.
  EXPECT_TRUE(parseDhcpcdLease(ack.substr(0, 239), "eth0").empty());
  // Even a long buffer gives no lease when its header bytes are wrong, so length alone is not
  // enough.
  EXPECT_TRUE(parseDhcpcdLease(std::string(4096, '\xff'), "eth0").empty());
}

TEST(LinuxLeaseTest, FilesUnderARoot) {
  const std::string root = ::testing::TempDir() + "/leases-root";
  // Clears leftovers from an earlier run, so the file counts asserted below are exact.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root + "/run/systemd/netif/leases");
  std::filesystem::create_directories(root + "/var/lib/NetworkManager");
  std::filesystem::create_directories(root + "/var/lib/dhcp");
  // The networkd lease is named by interface index "7". The pair passed to parseLeaseFiles maps
  // that index to enp1s0.
  std::ofstream(root + "/run/systemd/netif/leases/7") << fixture("networkd.lease");
  std::ofstream(root + "/var/lib/NetworkManager/internal-1f2e-wlan0.lease")
      << "ADDRESS=10.9.0.5\nNETMASK=255.255.255.0\nSERVER_ADDRESS=10.9.0.1\n";
  std::ofstream(root + "/var/lib/NetworkManager/NetworkManager.state") << "[main]\n";
  std::ofstream(root + "/var/lib/dhcp/dhclient.leases") << fixture("dhclient.leases");
  {
    // The inner scope closes the stream, so the oversized file is flushed before ReadLeaseFiles
    // looks at it.
    std::ofstream huge(root + "/var/lib/dhcp/huge.leases");
    huge << std::string(net::kMaxLeaseFileSize + 1, 'x');
  }
  auto files = net::ReadLeaseFiles(root);
  // NetworkManager.state and the file larger than kMaxLeaseFileSize are left out. That leaves
  // three files: the networkd lease, the NetworkManager lease and dhclient.leases.
  ASSERT_EQ(files.size(), 3u);
  auto leases = parseLeaseFiles(files, {{"7", "enp1s0"}});
  // Four leases: one from networkd, one from NetworkManager, and two from dhclient, whose renewal
  // is merged into its first lease.
  ASSERT_EQ(leases.size(), 4u);
  EXPECT_EQ(leases[0].interface_name, "enp1s0");
  // The NetworkManager lease text names no interface, so wlan0 can only come from its file name.
  EXPECT_EQ(leases[1].interface_name, "wlan0");
  EXPECT_EQ(leases[1].dhcp_server, "10.9.0.1");
  EXPECT_EQ(leases[2].interface_name, "enp0s31f6");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace corvane::checks
