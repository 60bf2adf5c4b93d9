/*
 * Loopback tests of the SIP OPTIONS check. Each test starts a SIPResponder on a local port that
 * answers with a scripted reply, then runs sipOptionsResults against a target pointing at it,
 * using the one-second kFast waits. Each "sip" target yields two results, TCP at index 0 and UDP
 * at index 1. The table test grades statuses and matches whole summaries by regular expression;
 * the others check the request text the responder captured, the evidence, tags, certainty and
 * remediation fields, and what happens with no listener or an empty host. The last test runs the
 * production check against a real peer and skips unless CORVANE_REAL_PEERS is set.
 */
#include "checks/sip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "model/provider.h"
#include "net/tcp.h"
#include "tests/net_peers/sip_responder.h"

namespace corvane::checks {
namespace {

using namespace std::chrono_literals;
using net_peers::SIPAnswer;
using net_peers::SIPResponder;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Short waits so that silence costs a second, not the production 10 s and 5 s.
const SIPTimeouts kFast{.connect = 2s, .exchange = 1s, .udp = 1s};

// Every test target here uses protocol "sip", the only protocol the check picks up, as
// NothingListening shows. RequestsCarryTheSocketsAddress passes required=true and expects critical
// severity on both results; RewrittenViaFields keeps the default and gets high severity on UDP.
model::Target sipTarget(int port, bool required = false) {
  return {.Label = "Lab SBC",
          .Host = "127.0.0.1",
          .Port = port,
          .Protocol = "sip",
          .Required = required};
}

// Holds one scripted answer plus the expected status and summary pattern for each transport.
// MatchesRegex must match the entire summary, so a case that only cares about a tail starts its
// pattern with ".*".
struct Case {
  const char* name;
  SIPResponder::AnswerFn answer;
  const char* tcp_status;
  const char* tcp_summary;  // regular expression over the whole summary
  const char* udp_status;
  const char* udp_summary;
};

// The cases pass {} to keep SIPAnswer's default Via, an empty string in the case named "no via",
// and a full Via line where the Via host should differ from the one sent.
std::optional<std::string> with(std::string_view request, std::string_view status,
                                std::optional<std::string> via = std::nullopt,
                                std::vector<std::string> headers = {}) {
  return SIPAnswer(request, status, std::move(via), headers);
}

// Each case gets its own responder and a fresh call, so one case's answers and timing cannot leak
// into the next.
TEST(SIPOptionsLoopbackTest, AnswersGradedOverTCPAndUDP) {
  // This Via names a host other than the loopback address the probe sent. The table expects TCP to
  // grade that as a warning and UDP as a failure.
  const std::string public_via =
      "Via: SIP/2.0/UDP 203.0.113.7:5062;branch=z9hG4bK1;received=203.0.113.7;rport=5062";
  // The two transports are graded differently. A 302 warns over TCP but passes over UDP, while 180
  // and 600 warn on both. Silence is a timeout error over TCP but only a warning over UDP,
  // reported with the 1000 ms of kFast.udp.
  const Case cases[] = {
      {"200 with user agent",
       [](std::string_view q) { return with(q, "SIP/2.0 200 OK", {}, {"User-Agent: Acme 1.0"}); },
       "pass", "Lab SBC responded SIP 200 in [0-9]+ms \\[Acme 1\\.0\\]", "pass",
       "Lab SBC UDP SIP responded 200 in [0-9]+ms \\[Acme 1\\.0\\] — no Via rewrite detected"},
      {"server then user-agent",
       [](std::string_view q) {
         // With both headers present, the bracketed agent in the summary is the User-Agent value
         // U, not the Server value.
         return with(q, "SIP/2.0 200 OK", {}, {"Server: S", "User-Agent: U"});
       },
       "pass", ".* \\[U\\]", "pass", ".* \\[U\\] — no Via rewrite detected"},
      {"407 secured SBC", [](std::string_view q) { return with(q, "SIP/2.0 407 Auth"); }, "pass",
       "Lab SBC SIP reachable, responded 407 \\(secured SBC\\)", "pass",
       "Lab SBC UDP SIP responded 407 in [0-9]+ms — no Via rewrite detected"},
      {"302 redirect", [](std::string_view q) { return with(q, "SIP/2.0 302 Moved"); }, "warn",
       "Lab SBC unexpected SIP status 302", "pass", "Lab SBC UDP SIP responded 302 .*"},
      {"180 provisional", [](std::string_view q) { return with(q, "SIP/2.0 180 Ringing"); }, "warn",
       "Lab SBC unexpected SIP status 180", "warn", "Lab SBC unexpected UDP SIP status 180"},
      {"600 busy everywhere", [](std::string_view q) { return with(q, "SIP/2.0 600 Busy"); },
       "warn", "Lab SBC unexpected SIP status 600", "warn",
       "Lab SBC unexpected UDP SIP status 600"},
      {"no via", [](std::string_view q) { return with(q, "SIP/2.0 200 OK", ""); }, "pass",
       "Lab SBC responded SIP 200 in [0-9]+ms", "pass", ".*no Via rewrite detected"},
      {"rewritten via",
       [public_via](std::string_view q) { return with(q, "SIP/2.0 200 OK", public_via); }, "warn",
       "Lab SBC responded SIP 200 but Via host changed \\(127\\.0\\.0\\.1 → 203\\.0\\.113\\.7\\): "
       "possible SIP ALG on TCP",
       "fail",
       "Lab SBC UDP SIP Via host changed \\(127\\.0\\.0\\.1 → 203\\.0\\.113\\.7\\): SIP ALG "
       "CONFIRMED on UDP path — this will cause one-way audio and failed registrations"},
      {"http status line",
       [](std::string_view) { return std::string("HTTP/1.1 400 Bad Request\r\n\r\n"); }, "error",
       "read SIP response from 127\\.0\\.0\\.1:[0-9]+: unexpected response: \"HTTP/1\\.1 400 Bad "
       "Request\"",
       "error",
       "parse UDP SIP response from 127\\.0\\.0\\.1:[0-9]+: unexpected response: \"HTTP/1\\.1 400 "
       "Bad Request\""},
      {"huge content length, no body",
       [](std::string_view q) {
         // The declared length is far beyond what is sent, yet the case still passes and must stay
         // under the 3000 ms bound. So the check does not stall waiting for a body.
         return with(q, "SIP/2.0 200 OK", {}, {"Content-Length: 99999999999"});
       },
       "pass", "Lab SBC responded SIP 200 in [0-9]+ms", "pass", ".*no Via rewrite detected"},
      {"100 KB without a line feed", [](std::string_view) { return std::string(60000, 'A'); },
       "error", ".*: read status line: line longer than 4096 bytes", "error",
       ".*: read status line: EOF"},
      {"silence", [](std::string_view) { return std::nullopt; }, "error",
       "read SIP response from 127\\.0\\.0\\.1:[0-9]+: read status line: read "
       "127\\.0\\.0\\.1:[0-9]+: i/o timeout",
       "warn",
       "Lab SBC no response to UDP SIP OPTIONS in 1000ms — UDP 5060 may be blocked or SBC "
       "rejects unauthenticated UDP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The responder is destroyed at the end of each iteration, so every case listens on a new
    // port.
    SIPResponder peer(c.answer);
    model::Args args{.Targets = {sipTarget(peer.port())}};
    auto results = sipOptionsResults(net::Context(), args, kFast);
    // ASSERT rather than EXPECT, so the indexing on the next two lines never runs on a short
    // vector.
    ASSERT_EQ(results.size(), 2u);
    const model::Result& tcp = results[0];
    const model::Result& udp = results[1];
    EXPECT_EQ(tcp.CheckName, "SIP OPTIONS Probe");
    EXPECT_EQ(udp.CheckName, "SIP OPTIONS Probe (UDP)");
    EXPECT_EQ(tcp.TargetLabel, "Lab SBC");
    EXPECT_EQ(udp.TargetLabel, "Lab SBC (UDP)");
    EXPECT_EQ(tcp.Status, c.tcp_status);
    EXPECT_THAT(tcp.Summary, MatchesRegex(c.tcp_summary));
    EXPECT_EQ(udp.Status, c.udp_status);
    EXPECT_THAT(udp.Summary, MatchesRegex(c.udp_summary));
    // Nothing waits past the exchange deadlines.
    EXPECT_LT(tcp.DurationMS, 3000);
    EXPECT_LT(udp.DurationMS, 3000);
  }
}

// Checks what was actually sent: the request URI carries the peer's port, and each Via carries the
// loopback host, the sending port and a branch parameter.
TEST(SIPOptionsLoopbackTest, RequestsCarryTheSocketsAddress) {
  SIPResponder peer([](std::string_view q) { return with(q, "SIP/2.0 200 OK"); });
  auto results =
      sipOptionsResults(net::Context(), {.Targets = {sipTarget(peer.port(), true)}}, kFast);
  ASSERT_EQ(results.size(), 2u);
  // The responder records requests in arrival order; the test expects the TCP request first and
  // the UDP one second.
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string uri = "sip:127.0.0.1:" + std::to_string(peer.port());
  EXPECT_THAT(requests[0], ContainsRegex("^OPTIONS " + uri +
                                         " SIP/2.0\r\n"
                                         "Via: SIP/2.0/TCP 127\\.0\\.0\\.1:[0-9]+;branch="));
  EXPECT_THAT(requests[1], ContainsRegex("Via: SIP/2.0/UDP 127\\.0\\.0\\.1:[0-9]+;branch="));
  for (const model::Result& r : results) {
    EXPECT_EQ(r.Severity, "critical");
    EXPECT_EQ(r.Certainty, "VERIFIED");
    EXPECT_EQ(r.Evidence.at("sent_via_host"), "127.0.0.1");
    EXPECT_EQ(r.Evidence.at("received_via_host"), "127.0.0.1");
    EXPECT_EQ(r.Evidence.at("alg_suspected"), false);
    EXPECT_EQ(r.Evidence.at("connected"), true);
    EXPECT_EQ(r.Evidence.at("sip_status_code"), 200);
    // The scripted answer has neither User-Agent nor Server, so no user_agent key is expected.
    EXPECT_FALSE(r.Evidence.contains("user_agent"));
  }
  EXPECT_EQ(results[0].Evidence.at("protocol"), "tcp");
  EXPECT_EQ(results[1].Evidence.at("protocol"), "udp");
  EXPECT_EQ(results[0].Tags, (std::vector<std::string>{"sip", "tcp"}));
  // Only the UDP result carries the sip_alg tag when nothing is rewritten.
  EXPECT_EQ(results[1].Tags, (std::vector<std::string>{"sip", "udp", "sip_alg"}));
}

// With the Via host changed, the two transports differ. TCP stays INFERRED, and its limitations
// say the mismatch is not conclusive. UDP becomes VERIFIED at high severity with the one-way-audio
// tags. user_agent comes from the Server header because no User-Agent is sent.
TEST(SIPOptionsLoopbackTest, RewrittenViaFields) {
  SIPResponder peer([](std::string_view q) {
    return with(q, "SIP/2.0 200 OK", "Via: SIP/2.0/UDP 203.0.113.7:5062;rport=5062",
                {"Server: Edge"});
  });
  auto results = sipOptionsResults(net::Context(), {.Targets = {sipTarget(peer.port())}}, kFast);
  ASSERT_EQ(results.size(), 2u);
  const model::Result& tcp = results[0];
  EXPECT_EQ(tcp.Certainty, "INFERRED");
  EXPECT_THAT(tcp.Limitations, HasSubstr("does not conclusively confirm it"));
  EXPECT_EQ(tcp.Evidence.at("alg_suspected"), true);
  EXPECT_EQ(tcp.Evidence.at("received_via_host"), "203.0.113.7");
  EXPECT_EQ(tcp.Evidence.at("user_agent"), "Edge");
  const model::Result& udp = results[1];
  EXPECT_EQ(udp.Severity, "high");
  EXPECT_EQ(udp.Certainty, "VERIFIED");
  EXPECT_EQ(udp.Tags, (std::vector<std::string>{"sip", "udp", "sip_alg", "one_way_audio",
                                                "sip_alg_confirmed"}));
  EXPECT_THAT(udp.Remediation, HasSubstr("Disable SIP ALG, SIP helpers, and SIP-aware NAT"));
  // The follow-up text embeds model::kProviderBlock, so changing that constant changes this
  // expected string too.
  EXPECT_EQ(udp.FollowUp,
            "After disabling SIP ALG, check that TCP SIP also shows no Via mismatch. If one-way "
            "audio persists, check double NAT and RTP port range (UDP 10000-65000 to " +
                std::string(model::kProviderBlock) + ").");
  EXPECT_EQ(udp.Evidence.at("alg_suspected"), true);
}

// Binds a listener on port 0 to get a free port, then lets it close at the end of the inner scope.
// The TCP connect is then refused and the UDP probe finds nothing listening.
TEST(SIPOptionsLoopbackTest, NothingListening) {
  // A port that nothing listens on, over TCP and UDP.
  uint16_t port = 0;
  {
    auto l = net::TcpListener::Listen("127.0.0.1:0");
    ASSERT_TRUE(l);
    port = l->Port();
  }
  // The four targets share one port, but the check only picks up the lowercase "sip" target. The
  // uppercase "SIP" target and the plain tcp and udp targets produce no results.
  model::Args args{
      .Targets = {sipTarget(port),
                  {.Label = "t", .Host = "127.0.0.1", .Port = port, .Protocol = "tcp"},
                  {.Label = "u", .Host = "127.0.0.1", .Port = port, .Protocol = "udp"},
                  {.Label = "S", .Host = "127.0.0.1", .Port = port, .Protocol = "SIP"}}};
  auto results = sipOptionsResults(net::Context(), args, kFast);
  ASSERT_EQ(results.size(), 2u);  // only the target whose protocol is exactly "sip"
  EXPECT_EQ(results[0].Status, "fail");
  EXPECT_THAT(results[0].Summary,
              MatchesRegex("SIP TCP connection to 127\\.0\\.0\\.1:[0-9]+ failed: .*refused"));
  EXPECT_EQ(results[0].Evidence.at("connected"), false);
  EXPECT_EQ(results[0].Evidence.at("protocol"), "tcp");
  EXPECT_TRUE(results[0].Evidence.contains("error"));
  // Port unreachable comes back at once and is treated as no answer.
  EXPECT_EQ(results[1].Status, "warn");
  EXPECT_EQ(results[1].Certainty, "INFERRED");
  // The exact evidence of a UDP no-answer: timeout_ms is kFast.udp in milliseconds, and there are
  // no Via or status keys.
  EXPECT_EQ(results[1].Evidence, (model::Evidence{{"protocol", "udp"},
                                                  {"no_response", true},
                                                  {"timeout_ms", 1000},
                                                  {"alg_suspected", false}}));
}

// An empty host makes the TCP connection fail and the UDP address resolution error out. The UDP
// summary shows the empty host before ":5060".
TEST(SIPOptionsLoopbackTest, UnresolvableNameIsAnError) {
  model::Args args{.Targets = {{.Label = "Bad", .Host = "", .Port = 5060, .Protocol = "sip"}}};
  auto results = sipOptionsResults(net::Context(), args, kFast);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].Status, "fail");
  EXPECT_EQ(results[1].Status, "error");
  EXPECT_THAT(results[1].Summary, HasSubstr("resolve UDP addr :5060: "));
}

// SIPp from Debian's packages, started by run_with_real_peers.sh on 127.0.0.1:5060.
TEST(SIPOptionsRealPeerTest, SIPpAnswersOverTCPAndUDP) {
  // The peer exists only when the script starts it, so without the variable the test skips rather
  // than fails.
  if (!std::getenv("CORVANE_REAL_PEERS")) GTEST_SKIP() << "needs run_with_real_peers.sh";
  model::Args args{.Targets = {{.Label = "SIPp",
                                .Host = "127.0.0.1",
                                .Port = 5060,
                                .Protocol = "sip",
                                .Required = true}}};
  // SIPOptions().Run uses the production waits instead of kFast, so a silent peer would make this
  // test slow.
  auto results = SIPOptions().Run(net::Context(), args);  // production time-outs
  ASSERT_EQ(results.size(), 2u);
  for (const model::Result& r : results) {
    EXPECT_EQ(r.Status, "pass") << r.Summary;
    EXPECT_EQ(r.Evidence.at("user_agent"), "SIPp options responder");
    EXPECT_EQ(r.Evidence.at("alg_suspected"), false);
    EXPECT_EQ(r.Evidence.at("received_via_host"), "127.0.0.1");
    EXPECT_EQ(r.Evidence.at("sip_status_code"), 200);
    // Prints each summary so a run against the real peer shows what it answered.
    std::cout << r.CheckName << ": " << r.Summary << "\n";
  }
  EXPECT_THAT(results[0].Summary,
              MatchesRegex("SIPp responded SIP 200 in [0-9]+ms \\[SIPp options responder\\]"));
}

}  // namespace
}  // namespace corvane::checks
