#include "checks/stun_probe.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "net/address.h"
#include "net/udp.h"

namespace corvane::checks {
namespace {

// An endpoint that answered with external address ip:port and carries no error.
stunQueryResult answered(const std::string& name, std::array<uint8_t, 4> ip, uint16_t port) {
  return {.ep = {name, name + ".test:1"}, .mapped = STUNMappedAddress{ip, port}};
}

// An endpoint with no answer, carrying the same "no response from <addr>" text that querySTUNPair
// gives; the evidence test expects it back as google_error.
stunQueryResult failed(const std::string& name) {
  return {.ep = {name, name + ".test:1"}, .err = Error{"no response from " + name + ".test:1"}};
}

// The PC holds 10.0.1.2 and 198.51.100.20, so 198.51.100.20 reported back means no NAT.
const Expected<std::vector<std::string>> kLocalIPs =
    std::vector<std::string>{"127.0.0.1", "10.0.1.2", "198.51.100.20"};

// Each case fixes both endpoint outcomes and the expected status, summary and nat_type.
// has_symmetric_key is true in exactly the rows where both servers answered.
TEST(STUNResultTest, Table) {
  struct Case {
    std::string name;
    std::vector<stunQueryResult> results;
    std::string status, summary, nat_type;
    bool has_symmetric_key;
  };
  const std::vector<Case> cases = {
      {"same port through a NAT",
       {answered("cloudflare", {203, 0, 113, 5}, 40000),
        answered("google", {203, 0, 113, 5}, 40000)},
       "pass",
       "UDP open, NAT: nat, ext IP: 203.0.113.5, RTP-range port 19302 open (ext port 40000)",
       "nat",
       true},
      {"ports differ",
       {answered("cloudflare", {203, 0, 113, 5}, 40000),
        answered("google", {203, 0, 113, 5}, 40002)},
       "warn",
       "Symmetric NAT confirmed: ext port 40000 (Cloudflare:3478) vs 40002 (Google:19302) — "
       "Starbridge TCP 2160 required",
       "symmetric_nat",
       true},
      {"only the general server",
       {answered("cloudflare", {203, 0, 113, 5}, 40000), failed("google")},
       "fail",
       "RTP-range UDP BLOCKED: Cloudflare:3478 reachable but Google:19302 (in RTP 10000-65000 "
       "range) is blocked — BV phone media will fail",
       "nat",
       false},
      {"only the RTP-range server",
       {failed("cloudflare"), answered("google", {203, 0, 113, 9}, 7)},
       "pass",
       "UDP open, NAT: nat, ext IP: 203.0.113.9, RTP-range port 19302 open (ext port 7)",
       "nat",
       false},
      {"neither",
       {failed("cloudflare"), failed("google")},
       "fail",
       "STUN failed on both Cloudflare:3478 and Google:19302 — outbound UDP is completely "
       "blocked",
       "unknown",
       false},
      {"carrier-grade address",
       {answered("cloudflare", {100, 64, 1, 2}, 5), answered("google", {100, 64, 1, 2}, 5)},
       "fail",
       "Double NAT confirmed by STUN: external IP (100.64.1.2) is private — RTP cannot return "
       "through two NAT layers",
       "double_nat",
       true},
      {"private address, ports differ",
       {answered("cloudflare", {192, 168, 0, 10}, 5), answered("google", {192, 168, 0, 10}, 6)},
       "warn",
       "Symmetric NAT confirmed: ext port 5 (Cloudflare:3478) vs 6 (Google:19302) — Starbridge "
       "TCP 2160 required",
       "symmetric_nat",
       true},
      {"the PC's own address",
       {answered("cloudflare", {198, 51, 100, 20}, 5), answered("google", {198, 51, 100, 20}, 5)},
       "pass",
       "UDP open, NAT: none, ext IP: 198.51.100.20, RTP-range port 19302 open (ext port 5)",
       "none",
       true},
  };
  // CheckID and severity "high" stay the same in every row, whatever the status.
  for (const Case& c : cases) {
    model::Result r = buildSTUNResult(c.results, kLocalIPs);
    EXPECT_EQ(r.CheckID, "stun_probe") << c.name;
    EXPECT_EQ(r.Severity, "high") << c.name;
    EXPECT_EQ(r.Status, c.status) << c.name;
    EXPECT_EQ(r.Summary, c.summary) << c.name;
    EXPECT_EQ(r.Evidence.at("nat_type"), c.nat_type) << c.name;
    EXPECT_EQ(r.Evidence.contains("symmetric_nat_confirmed"), c.has_symmetric_key) << c.name;
  }
}

// Checks the longer texts and the per-endpoint keys, which are named after the endpoint, such as
// cloudflare_external_port.
TEST(STUNResultTest, EvidenceAndTexts) {
  model::Result sym = buildSTUNResult({answered("cloudflare", {203, 0, 113, 5}, 40000),
                                       answered("google", {203, 0, 113, 5}, 40002)},
                                      kLocalIPs);
  EXPECT_EQ(sym.Evidence.at("symmetric_nat_confirmed"), true);
  EXPECT_EQ(sym.Evidence.at("nat_risk"),
            "SYMMETRIC NAT confirmed: external UDP port 40000 (Cloudflare:3478) vs 40002 "
            "(Google:19302). Different external port per destination = symmetric NAT. Starbridge "
            "TCP 2160 is required for BV audio.");
  EXPECT_EQ(sym.Remediation,
            "Symmetric NAT: the NAT assigns a different external port per destination. Direct "
            "RTP will not work. Verify Starbridge TCP 2160 reaches all cproxy IPs in "
            "198.18.4.0/22.");
  EXPECT_EQ(sym.Evidence.at("cloudflare_external_port"), 40000);
  EXPECT_EQ(sym.Evidence.at("google_external_ip"), "203.0.113.5");

  // With the RTP-range server silent, its error is kept as evidence and its external address keys
  // are left out.
  model::Result blocked =
      buildSTUNResult({answered("cloudflare", {203, 0, 113, 5}, 1), failed("google")}, kLocalIPs);
  EXPECT_EQ(blocked.Evidence.at("rtp_range_blocked"), true);
  EXPECT_EQ(blocked.Evidence.at("rtp_range_udp_open"), false);
  EXPECT_EQ(blocked.Evidence.at("google_error"), "no response from google.test:1");
  EXPECT_FALSE(blocked.Evidence.contains("google_external_ip"));

  // With neither server answering, there is no external address and no NAT risk text.
  model::Result none = buildSTUNResult({failed("cloudflare"), failed("google")}, kLocalIPs);
  EXPECT_FALSE(none.Evidence.contains("external_ip"));
  EXPECT_FALSE(none.Evidence.contains("nat_risk"));

  // Equal ports on a carrier-grade address give the double-NAT risk text.
  model::Result dbl = buildSTUNResult(
      {answered("cloudflare", {100, 64, 1, 2}, 5), answered("google", {100, 64, 1, 2}, 5)},
      kLocalIPs);
  EXPECT_EQ(dbl.Evidence.at("nat_risk"),
            "DOUBLE NAT: STUN-reported external IP is private/RFC1918 — RTP cannot return "
            "through two NAT layers. Put ISP modem in bridge mode.");
}

// A STUN server on loopback that answers every request with the sender's address, first
// with a decoy of a foreign transaction ID when asked to.
class LoopbackSTUN {
 public:
  // Binds an ephemeral loopback port so that two servers can run side by side; address() reports
  // that port.
  explicit LoopbackSTUN(bool decoy) {
    socket_ = std::move(*net::UdpSocket::Bind("127.0.0.1:0"));
    // The deadline makes ReceiveFrom fail after ten seconds, so the serving loop ends even if no
    // stop datagram arrives.
    socket_.SetDeadline(net::Clock::now() + std::chrono::seconds(10));
    // Answers each request with its sender's port, so the reported external port is the client's
    // local port.
    thread_ = std::thread([this, decoy] {
      std::array<char, 512> buffer;
      std::string from;
      while (auto n = socket_.ReceiveFrom(net::Context(), buffer, from)) {
        // A STUN request has a 20-byte header, so the 4-byte "stop" from the destructor is told
        // apart by its length.
        if (*n < 20) return;  // the test's stop datagram
        const auto hp = *net::SplitHostPort(from);
        // The transaction ID, bytes 8 to 19 of the request, is echoed back so the client can match
        // the answer.
        std::string id(buffer.data() + 8, 12);
        // The decoy carries a foreign ID and port+1 and is sent first. A client that took it would
        // report differing ports, such as 50001 against 50000, and fail the equal-port check.
        if (decoy) SendAnswer(std::string(12, 'x'), hp.port + 1, from);
        SendAnswer(id, hp.port, from);
      }
    });
  }
  // Sends from a fresh socket because the serving thread is blocked in ReceiveFrom; the join then
  // waits for the loop to see the short datagram and return.
  ~LoopbackSTUN() {
    auto stopper = net::UdpSocket::Bind("127.0.0.1:0");
    (void)stopper->SendTo(net::Context(), "stop", socket_.LocalAddress());
    thread_.join();
  }
  const std::string& address() const { return socket_.LocalAddress(); }

 private:
  void SendAnswer(const std::string& id, uint16_t port, const std::string& to) {
    const uint16_t xport = port ^ 0x2112;
    std::string m = {'\x01', '\x01', '\x00', '\x0c', '\x21', '\x12', '\xa4', '\x42'};
    m += id;
    m += std::string{'\x00', '\x20', '\x00', '\x08', '\x00', '\x01'};
    m += std::string{static_cast<char>(xport >> 8), static_cast<char>(xport & 0xff)};
    m += std::string{static_cast<char>(127 ^ 0x21), static_cast<char>(0 ^ 0x12),
                     static_cast<char>(0 ^ 0xa4), static_cast<char>(1 ^ 0x42)};
    (void)socket_.SendTo(net::Context(), m, to);
  }
  net::UdpSocket socket_;
  std::thread thread_;
};

TEST(STUNQueryTest, SharedSocketMatchesTransactionIDs) {
  // Only the general server sends decoys.
  LoopbackSTUN general(true), rtp(false);
  auto results =
      querySTUNPair(net::Context(), {{"cloudflare", general.address()}, {"google", rtp.address()}});
  ASSERT_EQ(results.size(), 2u);
  ASSERT_TRUE(results[0].mapped) << results[0].err->message;
  ASSERT_TRUE(results[1].mapped) << results[1].err->message;
  // One socket: both servers saw the same local port, and the decoys were ignored.
  EXPECT_EQ(results[0].mapped->port, results[1].mapped->port);
  EXPECT_EQ(results[0].mapped->IPText(), "127.0.0.1");
  // 127.0.0.1 is held by the loopback interface: no NAT.
  model::Result r = buildSTUNResult(results);
  EXPECT_EQ(r.Status, "pass");
  EXPECT_EQ(r.Evidence.at("nat_type"), "none");
}

TEST(STUNQueryTest, SilentAndUnresolvableServers) {
  LoopbackSTUN general(false);
  auto silent = net::UdpSocket::Bind("127.0.0.1:0");  // receives, never answers
  const auto start = net::Clock::now();
  auto results = querySTUNPair(
      net::Context(), {{"cloudflare", general.address()}, {"google", silent->LocalAddress()}},
      std::chrono::milliseconds(300));
  // The call must wait out most of the 300 ms limit for the silent server rather than return once
  // the first server has answered.
  EXPECT_GE(net::Clock::now() - start, std::chrono::milliseconds(250));
  ASSERT_TRUE(results[0].mapped);
  ASSERT_TRUE(results[1].err);
  EXPECT_EQ(results[1].err->message, "no response from " + silent->LocalAddress());

  // On its own, querySTUN reports a silent server as a receive failure with the prefix "recv from
  // <addr>: "; the rest of the text comes from the socket and is not compared.
  auto single = querySTUN(net::Context(), silent->LocalAddress(), std::chrono::milliseconds(200));
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().message.rfind("recv from " + silent->LocalAddress() + ": ", 0), 0u)
      << single.error().message;
  // An address without a port already fails in the resolve step.
  EXPECT_EQ(querySTUN(net::Context(), "no-port", std::chrono::milliseconds(200)).error().message,
            "resolve no-port: missing port in address");

  auto separate = querySTUNSeparate(net::Context(), {{"cloudflare", general.address()}});
  ASSERT_EQ(separate.size(), 1u);
  EXPECT_TRUE(separate[0].mapped);
}

}  // namespace
}  // namespace corvane::checks
