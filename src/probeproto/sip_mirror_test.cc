/*
 * Tests the mirror on a request as the scanner writes it: parsing, the exact answer and its size
 * bound, SIPMessageLength on complete and cut-off text, and reading the answer back. Tables then
 * cover which requests are read and which malformed answers produce which error.
 */
#include "probeproto/sip_mirror.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::probeproto {
namespace {

// An OPTIONS request as the scanner writes it, after a SIP ALG rewrote it on the way.
const std::string kRequest =
    "OPTIONS sip:198.18.12.2:5060 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 198.18.12.1:48857;branch=z9hG4bK00112233aabbccdd;rport\r\n"
    "From: \"Corvane\" <sip:corvane@198.18.12.1>;tag=deadbeef00000001\r\n"
    "To: <sip:198.18.12.2:5060>\r\n"
    "Call-ID: 0123456789abcdef0123456789abcdef@10.0.0.2\r\n"
    "CSeq: 1 OPTIONS\r\n"
    "Contact: <sip:corvane@198.18.12.1:48857>\r\n"
    "Max-Forwards: 70\r\n"
    "User-Agent: Corvane\r\n"
    "Accept: application/sdp\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

TEST(SIPMirrorTest, AnswerCarriesTheHeadersAsReceivedAndFitsTheRequest) {
  auto request = ParseSIPMirrorRequest(kRequest);
  ASSERT_TRUE(request);
  // The request's own size is the limit, and the source passed in is copied into the body as it
  // stands.
  const std::string answer = FormatSIPMirrorAnswer(*request, "198.18.12.1:48857", kRequest.size());
  // The body is 72 + 41 + 63 + 26 = 202 bytes for its via, contact, from and source lines, each
  // with its CR LF.
  EXPECT_EQ(answer,
            "SIP/2.0 200 OK\r\n"
            "v: SIP/2.0/UDP 198.18.12.1:48857;branch=z9hG4bK00112233aabbccdd;rport\r\n"
            "i: 0123456789abcdef0123456789abcdef@10.0.0.2\r\n"
            "CSeq: 1 OPTIONS\r\n"
            "l: 202\r\n"
            "\r\n"
            "via=SIP/2.0/UDP 198.18.12.1:48857;branch=z9hG4bK00112233aabbccdd;rport\r\n"
            "contact=<sip:corvane@198.18.12.1:48857>\r\n"
            "from=\"Corvane\" <sip:corvane@198.18.12.1>;tag=deadbeef00000001\r\n"
            "source=198.18.12.1:48857\r\n");
  // The bound holds although Via appears twice, because To, Max-Forwards, User-Agent, Accept and
  // Content-Length are not echoed.
  EXPECT_LE(answer.size(), kRequest.size());
  // With l: 202 announced, the length covers the header section and the whole body.
  EXPECT_EQ(SIPMessageLength(answer), answer.size());
  // Stopping one byte short of the blank line's final LF leaves no CR LF CR LF, so there is no
  // length yet.
  EXPECT_EQ(SIPMessageLength(answer.substr(0, answer.find("\r\n\r\n") + 3)), std::nullopt);
  // Content-Length: 0 adds no body, and the request ends right after its blank line.
  EXPECT_EQ(SIPMessageLength(kRequest), kRequest.size());  // no body announced: headers only

  auto seen = ParseSIPMirrorAnswer(answer);
  ASSERT_TRUE(seen) << seen.error().message;
  EXPECT_EQ(seen->call_id, "0123456789abcdef0123456789abcdef@10.0.0.2");
  EXPECT_EQ(seen->via, "SIP/2.0/UDP 198.18.12.1:48857;branch=z9hG4bK00112233aabbccdd;rport");
  EXPECT_EQ(seen->contact, "<sip:corvane@198.18.12.1:48857>");
  EXPECT_EQ(seen->from, "\"Corvane\" <sip:corvane@198.18.12.1>;tag=deadbeef00000001");
  EXPECT_EQ(seen->source, "198.18.12.1:48857");

  // An answer that would outgrow its request is not given.
  EXPECT_EQ(FormatSIPMirrorAnswer(*request, "198.18.12.1:48857", answer.size() - 1), "");
}

TEST(SIPMirrorTest, OnlyWellFormedOptionsRequestsAreRead) {
  // Replaces the first occurrence only, and each case edits its own copy.
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string name;
    std::string message;
    bool read;
  };
  // Each case changes one thing, mostly from kRequest, so a failure points at one rule; the
  // LF-only case shows that request lines need no CR.
  const Case cases[] = {
      {"as written", kRequest, true},
      {"compact names, other case, LF only",
       "OPTIONS sip:x SIP/2.0\nv: SIP/2.0/UDP a:1\nF: <sip:a>\ni: c\ncseq: 7 OPTIONS\n\n", true},
      {"no Contact", replace(kRequest, "Contact: <sip:corvane@198.18.12.1:48857>\r\n", ""), true},
      {"INVITE", replace(replace(kRequest, "OPTIONS sip", "INVITE sip"), "1 OPTIONS", "1 INVITE"),
       false},
      {"CSeq of another method", replace(kRequest, "1 OPTIONS", "1 REGISTER"), false},
      {"lower-case method", replace(kRequest, "OPTIONS sip", "options sip"), false},
      {"a response", "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP a:1\r\n\r\n", false},
      {"no Via", replace(kRequest, "Via: ", "Xia: "), false},
      {"no Call-ID", replace(kRequest, "Call-ID: ", "Call-Id-X: "), false},
      {"headers not ended", kRequest.substr(0, kRequest.size() - 2), false},
      {"bare CR in a header", replace(kRequest, "Max-Forwards: 70", "Max-Forwards: 7\r0"), false},
      {"header without colon", replace(kRequest, "Max-Forwards: 70", "Max-Forwards 70"), false},
      {"folded header", replace(kRequest, "Max-Forwards: 70", "Max-Forwards:\r\n 70"), false},
      {"no URI", replace(kRequest, "OPTIONS sip:198.18.12.2:5060 SIP/2.0", "OPTIONS  SIP/2.0"),
       false},
      {"over the size limit",
       replace(kRequest, "Max-Forwards: 70", "X-Pad: " + std::string(kMaxSIPMirrorRequest, 'a')),
       false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    // The case name labels any mismatch.
    EXPECT_EQ(ParseSIPMirrorRequest(c.message).has_value(), c.read) << c.name;
  }
}

TEST(SIPMirrorTest, OversizedHeadersGetNoAnswer) {
  // Few lines with long values: copied twice, the answer would outgrow the request.
  const std::string via(1500, 'v');
  // The 1500-byte Via is echoed as the v: header and the via= line, over 3000 bytes, against a
  // request of 1570.
  const std::string request = "OPTIONS sip:x SIP/2.0\r\nVia: " + via +
                              "\r\nFrom: f\r\nCall-ID: c\r\nCSeq: 1 OPTIONS\r\n\r\n";
  auto parsed = ParseSIPMirrorRequest(request);
  ASSERT_TRUE(parsed);
  // The request is under kMaxSIPMirrorRequest and parses, so it is the size bound alone that
  // withholds the answer.
  EXPECT_EQ(FormatSIPMirrorAnswer(*parsed, "203.0.113.9:5060", request.size()), "");
}

TEST(SIPMirrorTest, AnswersThatAreNoMirrorAnswersAreNamed) {
  struct Case {
    std::string answer;
    std::string error;
  };
  // The cases follow the parser's order of checks: status line, end of headers, Call-ID, then body
  // keys in the order via, contact, from, source; the last one uses the compact i: and an empty
  // contact=, both accepted, so source is the first key missing.
  const Case cases[] = {
      {"SIP/2.0 404 Not Found\r\n\r\n", R"(unexpected answer: "SIP/2.0 404 Not Found")"},
      {"SIP/2.0 2000 OK\r\n\r\n", R"(unexpected answer: "SIP/2.0 2000 OK")"},
      {"HTTP/1.1 200 OK\r\n\r\n", R"(unexpected answer: "HTTP/1.1 200 OK")"},
      {"SIP/2.0 200 OK\r\nCall-ID: c\r\n", "no end of headers"},
      {"SIP/2.0 200 OK\r\nServer: x\r\n\r\n", "not a mirror answer: no Call-ID"},
      {"SIP/2.0 200 OK\r\nCall-ID: c\r\n\r\n", "not a mirror answer: no via"},
      {"SIP/2.0 200 OK\r\ni: c\r\n\r\nvia=v\r\ncontact=\r\nfrom=f\r\n",
       "not a mirror answer: no source"},
  };
  for (const Case& c : cases) {
    auto seen = ParseSIPMirrorAnswer(c.answer);
    ASSERT_FALSE(seen) << c.answer;
    // Each error must match in full, quoting included.
    EXPECT_EQ(seen.error().message, c.error);
  }
}

}  // namespace
}  // namespace corvane::probeproto
