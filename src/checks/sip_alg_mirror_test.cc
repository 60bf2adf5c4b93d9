/*
 * Drives sipALGMirrorResults against a loopback SIPResponder whose answer function plays the
 * mirror. It can rewrite chosen request lines the way an ALG would, and the tests check status,
 * summary and evidence on both transports. Further tests cover silence, a SIP server that is not a
 * mirror, a port nobody listens on, the skip when no probe is configured, and whether the
 * scanner's own request fits the mirror's answer size rule.
 */
#include "checks/sip_alg_mirror.h"

#include <gtest/gtest.h>

#include <string>

#include "checks/sip_message.h"
#include "probeproto/sip_mirror.h"
#include "tests/net_peers/sip_responder.h"

namespace corvane::checks {
namespace {

using namespace std::chrono_literals;
using net_peers::SIPResponder;

// Short waits so that silence costs a second, not the production 5 s.
SIPMirrorOptions fast(int port) {
  // With udp at 1 s, the UDP side sends at 0 and 0.5 s and gives up at 1 s.
  return {.port = static_cast<uint16_t>(port),
          .timeouts = {.connect = 2s, .exchange = 1s, .udp = 1s}};
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains from is not
  // matched again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A mirror's answer to `request` after the path turned `from` into `to` in the headers of the
// line numbers `lines` (0 = request line), seen from `source`.
SIPResponder::AnswerFn mirror(std::string source, std::vector<int> lines = {},
                              std::string from = "127.0.0.1", std::string to = "198.51.100.7") {
  return [=](std::string_view request) -> std::optional<std::string> {
    std::string seen;
    size_t start = 0;
    for (int line = 0; start < request.size(); ++line) {
      const size_t end = request.find('\n', start) + 1;
      std::string text(request.substr(start, end - start));
      if (std::find(lines.begin(), lines.end(), line) != lines.end()) {
        text = replaceAll(text, from, to);
      }
      seen += text;
      start = end;
    }
    auto parsed = probeproto::ParseSIPMirrorRequest(seen);
    // When the rewritten text is no longer a mirror request, the responder stays silent.
    if (!parsed) return std::nullopt;
    // The size of the rewritten request is passed as the bound for the answer's size.
    return probeproto::FormatSIPMirrorAnswer(*parsed, source, seen.size());
  };
}

// Indexes of the Via, From and Contact lines, counted the way mirror() counts them, in the request
// the scanner builds.
constexpr int kVia = 1, kFrom = 2, kContact = 6;

TEST(SIPALGMirrorLoopbackTest, WhatTheMirrorSawIsGradedOnBothTransports) {
  struct Case {
    const char* name;
    SIPResponder::AnswerFn answer;
    const char* status;
    const char* summary;  // of the UDP result; the TCP one says TCP
    std::vector<std::string> rewritten;
    bool nat;
  };
  const Case cases[] = {
      {"unchanged, from its own address",
       mirror("127.0.0.1:40000"),
       "pass",
       "[vps] no SIP ALG on UDP: the request reached the probe unchanged, from its own address "
       "127.0.0.1",
       {},
       false},
      {"unchanged, through NAT",
       mirror("198.51.100.7:61000"),
       "pass",
       "[vps] no SIP ALG on UDP: the request reached the probe unchanged, through NAT from "
       "198.51.100.7 (plain NAT without SIP rewriting)",
       {},
       true},
      {"Via and Contact rewritten",
       mirror("198.51.100.7:61000", {kVia, kContact}),
       "fail",
       "[vps] SIP ALG CONFIRMED on UDP: the request left with host 127.0.0.1 and reached the "
       "probe rewritten to 198.51.100.7 (Via, Contact)",
       {"Via", "Contact"},
       true},
      {"only From rewritten",
       mirror("198.51.100.7:61000", {kFrom}),
       "fail",
       "[vps] SIP ALG CONFIRMED on UDP: the request left with host 127.0.0.1 and reached the "
       "probe rewritten to 198.51.100.7 (From)",
       {"From"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SIPResponder peer(c.answer);
    // The control port 7090 in the URL is dropped, so the requests reach the responder's port, as
    // the Target check below confirms.
    auto results = sipALGMirrorResults(net::Context(), "vps", "127.0.0.1:7090", fast(peer.port()));
    ASSERT_EQ(results.size(), 2u);
    const model::Result& tcp = results[0];
    const model::Result& udp = results[1];
    EXPECT_EQ(udp.TargetLabel, "vps (UDP)");
    EXPECT_EQ(tcp.TargetLabel, "vps");
    for (const model::Result* r : {&tcp, &udp}) {
      const std::string proto = r == &tcp ? "tcp" : "udp";
      EXPECT_EQ(r->CheckID, "sip_alg_mirror");
      EXPECT_EQ(r->Target, "127.0.0.1:" + std::to_string(peer.port()));
      EXPECT_EQ(r->Status, c.status) << r->Summary;
      // Both pass and fail results keep VERIFIED certainty.
      EXPECT_EQ(r->Certainty, "VERIFIED");
      EXPECT_EQ(r->Evidence.at("protocol"), proto);
      EXPECT_EQ(r->Evidence.at("sent_host"), "127.0.0.1");
      EXPECT_EQ(r->Evidence.at("alg_detected"), !c.rewritten.empty());
      EXPECT_EQ(r->Evidence.at("rewritten_headers"), nlohmann::json(c.rewritten));
      EXPECT_EQ(r->Evidence.at("nat_detected"), c.nat);
      EXPECT_EQ(r->Remediation.empty(), c.rewritten.empty());
    }
    EXPECT_EQ(udp.Summary, c.summary);
    // The TCP summary is the same text with the transport name changed.
    EXPECT_EQ(tcp.Summary, replaceAll(c.summary, "on UDP", "on TCP"));
  }
}

TEST(SIPALGMirrorLoopbackTest, BeforeAndAfterAreInTheEvidence) {
  SIPResponder peer(mirror("198.51.100.7:61000", {kVia, kContact, kFrom}));
  auto results = sipALGMirrorResults(net::Context(), "vps", "127.0.0.1", fast(peer.port()));
  ASSERT_EQ(results.size(), 2u);
  const model::Evidence& e = results[1].Evidence;
  EXPECT_EQ(e.at("received_via_host"), "198.51.100.7");
  EXPECT_EQ(e.at("received_contact_host"), "198.51.100.7");
  EXPECT_EQ(e.at("received_from_host"), "198.51.100.7");
  EXPECT_EQ(e.at("source_address"), "198.51.100.7:61000");
  EXPECT_TRUE(e.at("received_via").get<std::string>().starts_with("SIP/2.0/UDP 198.51.100.7:"));
  EXPECT_TRUE(
      e.at("received_contact").get<std::string>().starts_with("<sip:corvane@198.51.100.7:"));
  // Base tags come first, then the protocol tag from startResult, then the two added by grade.
  EXPECT_EQ(results[1].Tags, (std::vector<std::string>{"sip", "sip_alg", "udp", "sip_alg_confirmed",
                                                       "one_way_audio"}));
}

TEST(SIPALGMirrorLoopbackTest, SilenceAndForeignAnswers) {
  {
    // Returning nullopt means no request is ever answered.
    SIPResponder silent([](std::string_view) { return std::nullopt; });
    auto results = sipALGMirrorResults(net::Context(), "vps", "127.0.0.1", fast(silent.port()));
    ASSERT_EQ(results.size(), 2u);
    for (const model::Result& r : results) {
      EXPECT_EQ(r.Status, "warn") << r.Summary;
      EXPECT_EQ(r.Certainty, "INFERRED");
      EXPECT_FALSE(r.Limitations.empty());
    }
    EXPECT_EQ(results[1].Evidence.at("no_response"), true);
    // The value equals the configured 1 s UDP wait.
    EXPECT_EQ(results[1].Evidence.at("timeout_ms"), 1000);
    // The request went out again while no answer came, as a SIP client resends.
    EXPECT_GE(silent.requests().size(), 3u);
  }
  {
    // A SIP server that is not a mirror answers without the body.
    SIPResponder plain(
        [](std::string_view q) { return net_peers::SIPAnswer(q, "SIP/2.0 200 OK"); });
    auto results = sipALGMirrorResults(net::Context(), "vps", "127.0.0.1", fast(plain.port()));
    ASSERT_EQ(results.size(), 2u);
    // Over TCP the non-mirror answer becomes an error carrying the parser's message.
    EXPECT_EQ(results[0].Status, "error");
    EXPECT_EQ(results[0].Evidence.at("error"), "not a mirror answer: no via");
    // Over UDP a foreign answer is skipped like a stray datagram, and the wait runs out.
    EXPECT_EQ(results[1].Status, "warn");
  }
  {
    // Nothing listens: TCP is refused and UDP reports the port unreachable.
    int port = 0;
    {
      // The responder is destroyed at the end of this block, leaving its port with no listener.
      SIPResponder gone(mirror("127.0.0.1:1"));
      port = gone.port();
    }
    auto results = sipALGMirrorResults(net::Context(), "vps", "127.0.0.1", fast(port));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Status, "warn");
    // The connection error is kept in TCP evidence even though the status is warn.
    EXPECT_NE(results[0].Evidence.at("error").get<std::string>().find("refused"),
              std::string::npos);
    EXPECT_EQ(results[1].Status, "warn");
  }
}

TEST(SIPALGMirrorTest, NoProbeIsASkip) {
  // Empty Args holds no ProbeConfigs, so Run returns the single skip.
  auto results = SIPALGMirror().Run(net::Context(), model::Args{});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Status, "skip");
  EXPECT_EQ(results[0].Summary,
            "skipped: add probe_url or probes list to config.yaml to enable the SIP ALG mirror "
            "test");
  EXPECT_EQ(results[0].Mode, "advanced");
}

// The scanner's own requests always get their answer: the mirror's answer stays within the
// request's size also for the longest local and source addresses and the shortest target.
TEST(SIPALGMirrorTest, TheScannersRequestAlwaysFitsTheAnswerSizeRule) {
  // Uses the longest IPv4 local address and port with a short target. The test expects
  // FormatSIPMirrorAnswer to return a non-empty answer when the answer fits.
  for (const char* transport : {"UDP", "TCP"}) {
    const std::string request =
        buildSIPOptions(transport, "255.255.255.255", "65535", "1.2.3.4", 5060);
    auto parsed = probeproto::ParseSIPMirrorRequest(request);
    ASSERT_TRUE(parsed);
    EXPECT_NE(probeproto::FormatSIPMirrorAnswer(*parsed, "255.255.255.255:65535", request.size()),
              "")
        << request;
  }
}

}  // namespace
}  // namespace corvane::checks
