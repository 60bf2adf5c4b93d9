/*
 * Tests the VPS probe check from its pure parts up to a real exchange. diagnoseProbe turns a
 * ProbeOutcome's counts into a status, summary, evidence and tags, and buildEvidence rounds the
 * loss and RTT figures. executeProbe talks to a local TCP peer that answers the hello with a
 * scripted reply, and VPSProbe::Run turns each configured probe into one result. The outcome
 * helper builds fixtures whose counts the expected summaries read as out of 30. OneShotServer runs
 * a single accept, read and reply on a background thread that HelloType joins, so the hello type
 * is read only after the client has finished.
 */
#include "checks/vps_probe.h"

#include <gtest/gtest.h>

#include <thread>

#include "net/tcp.h"
#include "probeproto/message_reader.h"
#include "probeproto/messages.h"
#include "tests/support/netns.h"

namespace corvane::checks {
namespace {

using namespace std::chrono_literals;

// ScanExtUDP is filled only when the probe received something. The samples 10, 12 and 14 average
// to the 12 that every summary shows as RTT 12ms.
ProbeOutcome outcome(int64_t echoes, int64_t inbound, int64_t probe_recv,
                     std::string public_ip = "198.51.100.7") {
  return ProbeOutcome{.PublicIP = std::move(public_ip),
                      .ScanExtUDP = probe_recv > 0 ? "198.51.100.7:40123" : "",
                      .Echoes = echoes,
                      .Inbound = inbound,
                      .ProbeRecv = probe_recv,
                      .Samples = {10, 12, 14}};
}

TEST(VPSProbeVerdictTest, RowsInOrder) {
  struct Case {
    ProbeOutcome o;
    std::string status;
    std::string summary;
    std::string direction;
    std::string last_tag;
  };
  // Each case departs from the all-clean outcome (every count 30, public IP outside private
  // ranges) only as far as its row needs. For example, with 28 echoes and 28 inbound, 2 of 30 are
  // lost each way: 6.7% shown as 7%, over 5 but not over 20, so both directions warn.
  const Case cases[] = {
      {outcome(30, 30, 30, "10.1.2.3"), "fail",
       "[p] DOUBLE NAT detected — public IP \"10.1.2.3\" is private, RTP media will not return "
       "to phones",
       "cloud_to_customer", "rtp"},
      {outcome(30, 30, 0), "fail",
       "[p] outbound RTP/UDP is blocked before the cloud probe (probe received 0/30)",
       "customer_to_cloud", "outbound_media"},
      {outcome(0, 30, 30), "fail",
       "[p] return RTP/UDP is blocked after reaching the cloud probe (return received 0/30)",
       "cloud_to_customer", "inbound_media"},
      {outcome(30, 0, 30), "fail",
       "[p] inbound RTP/UDP media path is blocked (inbound received 0/30, echo loss 0%)",
       "cloud_to_customer", "inbound_media"},
      // 22 of 30 inbound: 26.7 % loss is over 20.
      {outcome(30, 22, 30), "warn", "[p] high UDP loss: out 0%, in 27%, RTT 12ms",
       "cloud_to_customer", "udp_loss"},
      // 24 of 30 echoes: 20 % is not over 20, but over 5.
      {outcome(24, 30, 30), "warn", "[p] elevated UDP loss: out 20%, in 0%, RTT 12ms",
       "customer_to_cloud", "udp_loss"},
      {outcome(28, 28, 30), "warn", "[p] elevated UDP loss: out 7%, in 7%, RTT 12ms",
       "both_directions", "udp_loss"},
      // Every echo twice: 60 echoes, no loss.
      {outcome(60, 30, 30), "pass", "[p] UDP OK: out loss 0%, in loss 0%, RTT 12ms",
       "bidirectional_ok", "udp_bidirectional_ok"},
  };
  for (const Case& c : cases) {
    ProbeVerdict v = diagnoseProbe("p", c.o);
    EXPECT_EQ(v.Status, c.status) << c.summary;
    EXPECT_EQ(v.Summary, c.summary);
    EXPECT_EQ(v.Evidence["media_direction"], c.direction) << c.summary;
    // Every non-pass verdict flags one-way-audio risk, and every result is marked as a
    // one-way-audio test.
    EXPECT_EQ(v.Evidence["one_way_audio_risk"], c.status != "pass") << c.summary;
    EXPECT_EQ(v.Evidence["one_way_audio_test"], true);
    ASSERT_FALSE(v.Tags.empty());
    EXPECT_EQ(v.Tags.back(), c.last_tag) << c.summary;
    // Remediation text is present exactly when the verdict is not a pass.
    EXPECT_EQ(v.Remediation.empty(), c.status == "pass") << c.summary;
  }
  EXPECT_NE(diagnoseProbe("p", outcome(30, 30, 0)).Remediation.find("198.18.4.0/22"),
            std::string::npos);
}

TEST(VPSProbeEvidenceTest, KeysAndRounding) {
  ProbeOutcome o = outcome(28, 30, 30);
  // Two samples give a mean of 1.875 and a jitter of 0.625, which evidence stores at one decimal
  // as 1.9 and 0.6. Outbound loss of 2 in 30 is 6.67%, stored as 6.7.
  o.Samples = {1.25, 2.5};
  model::Evidence e = buildEvidence("p", "vps.example:7090", o);
  EXPECT_EQ(e["outbound_loss_pct"], 6.7);
  EXPECT_EQ(e["inbound_loss_pct"], 0.0);
  EXPECT_EQ(e["rtt_mean_ms"], 1.9);    // 1.875
  EXPECT_EQ(e["rtt_jitter_ms"], 0.6);  // 0.625
  EXPECT_EQ(e["probe_url"], "vps.example:7090");
  // A public IP outside private ranges adds no nat_risk key.
  EXPECT_EQ(e.count("nat_risk"), 0u);

  // With no RTT samples the mean is reported as 0.0 and the jitter key is left out.
  o.Samples.clear();
  e = buildEvidence("p", "u", o);
  EXPECT_EQ(e["rtt_mean_ms"], 0.0);
  EXPECT_EQ(e.count("rtt_jitter_ms"), 0u);
  // rfind with position 0 matches only at the start, so this checks that nat_risk begins with the
  // DOUBLE NAT prefix.
  EXPECT_NE(
      buildEvidence("p", "u", outcome(30, 30, 30, "10.1.2.3"))["nat_risk"].get<std::string>().rfind(
          "DOUBLE NAT:", 0),
      std::string::npos);
}

// A control peer that answers the hello with `reply` and then closes.
class OneShotServer {
 public:
  explicit OneShotServer(std::string reply) {
    // Port 0 lets the kernel pick a free port, and Address reports the one chosen.
    listener_ = std::move(*net::TcpListener::Listen("127.0.0.1:0"));
    // The thread accepts one connection within 10 seconds, reads one message and records its type,
    // then writes the reply whether or not that read succeeded.
    thread_ = std::jthread([this, reply = std::move(reply)] {
      const net::Context ctx = net::Context().WithTimeout(10s);
      auto conn = listener_.Accept(ctx);
      if (!conn) return;
      probeproto::MessageReader reader;
      auto hello = probeproto::ReadMessage(ctx, *conn, reader);
      if (hello) hello_type_ = probeproto::MessageType(*hello);
      (void)conn->Write(ctx, reply);
    });
  }
  std::string Address() const { return listener_.Address(); }
  std::string HelloType() {
    // Joining waits until the peer has written its reply, so hello_type_ is no longer being
    // written. After the join the thread is no longer joinable, so call this once per server.
    thread_.join();
    return hello_type_;
  }

 private:
  net::TcpListener listener_;
  std::string hello_type_;
  // Declared last so it is destroyed first: the jthread joins before listener_ and hello_type_,
  // which the thread uses, go away.
  std::jthread thread_;
};

TEST(VPSProbeExchangeTest, ControlAnswersThatEndTheExchange) {
  struct Case {
    std::string reply;
    std::string error;
  };
  // Each reply must end the exchange with its own error. The 64 KiB value is four times the
  // 16384-byte message limit, and an empty reply leaves the client reading until EOF.
  const Case cases[] = {
      {R"({"type":"rejected","reason":"bad token"})"
       "\n",
       "rejected: bad token"},
      {R"({"type":"welcome"})"
       "\n",
       "unexpected response type: \"welcome\""},
      {R"({"type":"accepted","public_ip":7})"
       "\n",
       "unexpected response type: \"accepted\""},
      {"[1,2,3]\n", "unexpected response type: \"\""},
      {"{\"type\": nonsense}\n", "read response: invalid JSON"},
      // A peer announcing a huge value is cut off at the message limit, not buffered whole.
      {"{\"type\":\"accepted\",\"public_ip\":\"" + std::string(64 * 1024, '1'),
       "read response: message longer than 16384 bytes"},
      {"", "read response: EOF"},
  };
  for (const Case& c : cases) {
    OneShotServer server(c.reply);
    auto out = executeProbe(net::Context(), server.Address(), "t");
    ASSERT_FALSE(out) << c.error;
    EXPECT_EQ(out.error().message, c.error);
    // In every case the client sent its hello before reading the answer.
    EXPECT_EQ(server.HelloType(), "hello");
  }
}

TEST(VPSProbeCheckTest, SkipAndErrorsPerServerInOrder) {
  VPSProbe check;
  // With no probe configured, the check returns a single skip marked not observable rather than an
  // empty list.
  auto skip = check.Run(net::Context(), model::Args{});
  ASSERT_EQ(skip.size(), 1u);
  EXPECT_EQ(skip[0].Status, "skip");
  EXPECT_EQ(skip[0].Certainty, "NOT_OBSERVABLE");
  EXPECT_EQ(skip[0].Verification, "vps");

  // A closed port, then a server that rejects: two results in configuration order.
  auto closed = net::TcpListener::Listen("127.0.0.1:0");
  ASSERT_TRUE(closed);
  // The address is kept before the listener is replaced, which gives up the bound socket, so the
  // first probe is expected to fail at connect.
  const std::string closed_address = closed->Address();
  *closed = net::TcpListener();
  OneShotServer rejecting(R"({"type":"rejected","reason":"bad token"})"
                          "\n");
  model::Args args;
  args.ProbeConfigs = {{"first", closed_address, ""}, {"second", rejecting.Address(), ""}};
  auto results = check.Run(net::Context(), args);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].TargetLabel, "first");
  EXPECT_EQ(results[0].Status, "error");
  // Only the prefix is fixed; the rest of the connect error text comes from the operating system.
  EXPECT_EQ(results[0].Summary.rfind("[first] probe failed: connect: ", 0), 0u)
      << results[0].Summary;
  EXPECT_EQ(results[0].Evidence["probe"], "first");
  EXPECT_EQ(results[1].Summary, "[second] probe failed: rejected: bad token");
  EXPECT_EQ(results[1].Target, rejecting.Address());
}

TEST(VPSProbeCheckTest, IsolatedBareHostDialsPort7090) {
  // A host without a port is dialled on the fixed port 7090. This test therefore runs only in an
  // isolated network where that loopback port is free.
  if (!testing::InIsolatedNetwork()) GTEST_SKIP() << "needs run_isolated.sh";
  auto listener = net::TcpListener::Listen("127.0.0.1:7090");
  ASSERT_TRUE(listener) << listener.error().message;
  std::jthread server([&] {
    auto conn = listener->Accept(net::Context().WithTimeout(10s));
    if (conn) (void)conn->Write(net::Context(), "{\"type\":\"rejected\",\"reason\":\"r\"}\n");
  });
  auto out = executeProbe(net::Context(), "127.0.0.1", "t");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "rejected: r");
}

}  // namespace
}  // namespace corvane::checks
