#include "checks/tcp.h"

#include <gtest/gtest.h>

#include "net/tcp.h"

namespace corvane::checks {
namespace {

using namespace std::chrono_literals;
using model::Target;

// Port 0 lets the system choose a free port.
net::TcpListener Listen() {
  auto listener = net::TcpListener::Listen("127.0.0.1:0");
  EXPECT_TRUE(listener) << listener.error().message;
  return std::move(*listener);
}

// The temporary listener is destroyed at the end of this statement, so the port it held is closed
// by the time the test dials it and the connect is refused.
int64_t ClosedPort() { return Listen().Port(); }

TEST(TcpPortTest, ListeningPortPasses) {
  net::TcpListener listener = Listen();
  Target target{.Label = "SBC",
                .Host = "127.0.0.1",
                .Port = listener.Port(),
                .Protocol = "sip",
                .Required = true,
                .Tags = {"sbc", "voip"}};
  auto results = TCPPort().Run(net::Context(), {.Targets = {target}});
  ASSERT_EQ(results.size(), 1u);
  const model::Result& r = results[0];
  const std::string address = "127.0.0.1:" + std::to_string(listener.Port());
  EXPECT_EQ(r.CheckID, "tcp_port");
  EXPECT_EQ(r.CheckName, "TCP Port Reachability");
  EXPECT_EQ(r.Target, address);
  EXPECT_EQ(r.TargetLabel, "SBC");
  EXPECT_EQ(r.Status, "pass");
  EXPECT_EQ(r.Severity, "critical");
  EXPECT_EQ(r.Certainty, "VERIFIED");
  EXPECT_EQ(r.Mode, "standard");
  EXPECT_EQ(r.Verification, "local");
  EXPECT_EQ(r.Tags, (std::vector<std::string>{"tcp", "sbc", "voip"}));
  ASSERT_TRUE(r.Evidence.at("latency_ms").is_number_integer());
  const int64_t latency = r.Evidence.at("latency_ms").get<int64_t>();
  EXPECT_EQ(r.Evidence.at("connected"), true);
  // Only these two keys are present, and DurationMS equals the latency because both come from the
  // same dial.
  EXPECT_EQ(r.Evidence.size(), 2u);
  EXPECT_EQ(r.DurationMS, latency);
  EXPECT_EQ(r.Summary, address + " reachable in " + std::to_string(latency) + "ms");
  EXPECT_TRUE(r.Remediation.empty() && r.Limitations.empty() && r.FollowUp.empty());
}

TEST(TcpPortTest, ClosedPortFailsWithTheRefusal) {
  for (bool required : {true, false}) {
    // Each pass takes a fresh closed port. Severity follows Required: critical for true, high for
    // false.
    const int64_t port = ClosedPort();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    Target target{
        .Label = "PBX", .Host = "127.0.0.1", .Port = port, .Protocol = "tcp", .Required = required};
    model::Result r = tcpResult(net::Context(), target);
    EXPECT_EQ(r.Status, "fail");
    EXPECT_EQ(r.Severity, required ? "critical" : "high");
    const std::string error = "connect " + address + ": Connection refused";
    EXPECT_EQ(r.Evidence.at("error"), error);
    EXPECT_EQ(r.Evidence.at("connected"), false);
    EXPECT_EQ(r.Evidence.size(), 2u);
    EXPECT_EQ(r.Summary, address + " unreachable: " + error);
    // The refusal's own time: set, and far below the connect time-out.
    EXPECT_GE(r.DurationMS, 0);
    EXPECT_LT(r.DurationMS, 5000);
  }
}

TEST(TcpPortTest, OnlyExactLowerCaseSipAndTcpAreProbed) {
  net::TcpListener listener = Listen();
  std::vector<Target> targets;
  // Case and surrounding blanks matter: "TCP", "SIP" and "tcp " are skipped just like "udp" and
  // "", which leaves only the sixth and eighth targets, in that order.
  for (const char* protocol : {"udp", "https", "TCP", "SIP", "tcp ", "sip", "", "tcp"}) {
    targets.push_back(
        {.Label = protocol, .Host = "127.0.0.1", .Port = listener.Port(), .Protocol = protocol});
  }
  auto results = TCPPort().Run(net::Context(), {.Targets = targets});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].TargetLabel, "sip");
  EXPECT_EQ(results[1].TargetLabel, "tcp");
  // Empty Args give an empty list, not an error result.
  EXPECT_TRUE(TCPPort().Run(net::Context(), {}).empty());
}

// Each target is rejected with an address error rather than a network one, prefixed with "connect
// <host:port>: ". Target keeps hostPort's text even when that text is invalid, as with port -1 or
// 70000.
TEST(TcpPortTest, BadInputFailsWithoutTraffic) {
  struct Case {
    Target target;
    std::string target_text;
    std::string error;
  };
  const Case cases[] = {
      {{.Host = "", .Port = 5060, .Protocol = "sip"}, ":5060", "connect :5060: missing host"},
      {{.Host = "127.0.0.1", .Port = 70000, .Protocol = "tcp"},
       "127.0.0.1:70000",
       "connect 127.0.0.1:70000: invalid port"},
      {{.Host = "127.0.0.1", .Port = -1, .Protocol = "tcp"},
       "127.0.0.1:-1",
       "connect 127.0.0.1:-1: invalid port"},
      {{.Host = "::1", .Port = 5060, .Protocol = "sip"},
       "::1:5060",
       "connect ::1:5060: too many colons in address"},
  };
  for (const Case& c : cases) {
    model::Result r = tcpResult(net::Context(), c.target);
    EXPECT_EQ(r.Target, c.target_text);
    EXPECT_EQ(r.Status, "fail") << c.target_text;
    EXPECT_EQ(r.Evidence.at("error"), c.error);
  }
}

TEST(TcpPortTest, CancelledContextFailsWithoutConnecting) {
  net::TcpListener listener = Listen();
  net::Canceller canceller;
  canceller.Cancel();
  model::Result r = tcpResult(canceller.context(),
                              {.Host = "127.0.0.1", .Port = listener.Port(), .Protocol = "tcp"});
  EXPECT_EQ(r.Status, "fail");
  EXPECT_EQ(r.Evidence.at("error"), "connect " + r.Target + ": context canceled");
  // The listener sees no connection within 20 ms, showing that the cancelled context stopped the
  // dial before any connect.
  EXPECT_FALSE(listener.Accept(net::Context().WithTimeout(20ms)));
}

TEST(DialTcpTest, ReportsElapsedTimeOnBothOutcomes) {
  net::TcpListener listener = Listen();
  DialOutcome ok = dialTCP(net::Context(), listener.Address());
  EXPECT_FALSE(ok.error);
  EXPECT_GE(ok.elapsed_ms, 0);
  // The connection already completed in the kernel, so the listener can still accept it after
  // dialTCP has closed its end.
  auto peer = listener.Accept(net::Context().WithTimeout(5s));
  ASSERT_TRUE(peer);
  char c;
  auto n = peer->Read(net::Context().WithTimeout(5s), std::span<char>(&c, 1));
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(*n, 0u);  // the probe closed its connection at once

  DialOutcome refused = dialTCP(net::Context(), "127.0.0.1:" + std::to_string(ClosedPort()));
  ASSERT_TRUE(refused.error);
  EXPECT_GE(refused.elapsed_ms, 0);
}

}  // namespace
}  // namespace corvane::checks
