/*
 * Tests the OPTIONS request byte for byte and for fresh identifiers, the Via host extraction, the
 * parsing of a table of well-formed and malformed datagrams, and the reader's bounds against a
 * peer that never stops sending. Datagram cases go through parseSIPResponseBytes, which fixes the
 * buffer and limit from the datagram's size. The bound cases feed SIPLineReader from Stream, which
 * counts the bytes it hands out, so each test can check how much the reader took from the source.
 */
#include "checks/sip_message.h"

#include <gtest/gtest.h>

#include <regex>

namespace corvane::checks {
namespace {

TEST(SIPOptionsRequestTest, ElevenLinesInOrder) {
  // Fixed identifiers make the whole request predictable, so it can be compared as one string.
  const SIPRequestIDs ids{.branch = "00112233aabbccdd",
                          .call_id = "0123456789abcdef0123456789abcdef",
                          .tag = "deadbeef00000001"};
  // The lower-case "udp" comes out as "UDP" in Via; From and Call-ID carry the host without a
  // port.
  EXPECT_EQ(buildSIPOptions("udp", "192.168.1.20", "50123", "198.18.4.10", 5060, ids),
            "OPTIONS sip:198.18.4.10:5060 SIP/2.0\r\n"
            "Via: SIP/2.0/UDP 192.168.1.20:50123;branch=z9hG4bK00112233aabbccdd;rport\r\n"
            "From: \"Corvane\" <sip:corvane@192.168.1.20>;tag=deadbeef00000001\r\n"
            "To: <sip:198.18.4.10:5060>\r\n"
            "Call-ID: 0123456789abcdef0123456789abcdef@192.168.1.20\r\n"
            "CSeq: 1 OPTIONS\r\n"
            "Contact: <sip:corvane@192.168.1.20:50123>\r\n"
            "Max-Forwards: 70\r\n"
            "User-Agent: Corvane\r\n"
            "Accept: application/sdp\r\n"
            "Content-Length: 0\r\n"
            "\r\n");
}

TEST(SIPOptionsRequestTest, FreshIdentifiersEveryTime) {
  // The three groups capture branch, tag and Call-ID; "[^]*" matches any run of characters, CR and
  // LF included.
  const std::regex shape(
      "[^]*branch=z9hG4bK([0-9a-f]{16});rport\r\n"
      "From: [^\r]*;tag=([0-9a-f]{16})\r\n[^]*Call-ID: ([0-9a-f]{32})@10\\.0\\.0\\.2\r\n[^]*");
  std::smatch a, b;
  const std::string first = buildSIPOptions("TCP", "10.0.0.2", "5060", "sbc.example", 5060);
  const std::string second = buildSIPOptions("TCP", "10.0.0.2", "5060", "sbc.example", 5060);
  ASSERT_TRUE(std::regex_match(first, a, shape)) << first;
  ASSERT_TRUE(std::regex_match(second, b, shape)) << second;
  // All three identifiers must differ between the two requests.
  for (int i = 1; i <= 3; ++i) EXPECT_NE(a[i].str(), b[i].str()) << "group " << i;
}

TEST(SIPViaHostTest, SentByHost) {
  // The cases cover brackets, a missing port, unbracketed IPv6, a space before the parameters, and
  // Via lines with no usable sent-by.
  const std::pair<const char*, const char*> cases[] = {
      {"Via: SIP/2.0/UDP 203.0.113.7:5062;branch=z9hG4bK1;received=198.51.100.1;rport=5062",
       "203.0.113.7"},
      {"via: sip/2.0/tcp Sbc.Example.COM:5060;branch=x", "Sbc.Example.COM"},
      {"Via: SIP/2.0/UDP sbc.example;branch=x", "sbc.example"},  // no port: taken whole
      {"Via: SIP/2.0/UDP [2001:db8::1]:5060;branch=x", "2001:db8::1"},
      {"Via: SIP/2.0/UDP 2001:db8::1;branch=x", "2001:db8::1"},  // no brackets: whole
      {"Via: SIP/2.0/UDP 10.0.0.1:5060 ;branch=x", "10.0.0.1"},
      {"Via: SIP/2.0/UDP", ""},
      {"Via: SIP/2.0/UDP ;branch=x", ""},  // ";branch=x" is the sent-by: no host before ';'
      {"Via: nothing here", ""},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(extractSIPViaHost(line), want) << line;
}

// Fields left out of a case default to empty or 0, so short initializers expect no Via, no agent
// and no length.
struct ParseCase {
  const char* name;
  std::string datagram;
  std::string error;  // empty when it parses
  int64_t code = 0;
  std::string via;
  std::string agent;
  int64_t length = 0;
};

TEST(SIPResponseParseTest, Datagrams) {
  const std::string via = "Via: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bKa;rport\r\n";
  // "headers end with the datagram" ends with a line without LF, so the read ends with EOF and
  // "Server: cut" is never counted; "bare LF lines" shows LF alone ends lines and the body after
  // the blank line is ignored.
  const ParseCase cases[] = {
      {"plain 200", "SIP/2.0 200 OK\r\n" + via + "User-Agent: Acme 1\r\n\r\n", "", 200, "10.0.0.2",
       "Acme 1"},
      {"server then user-agent", "SIP/2.0 200 OK\r\nServer: S\r\nuser-agent:  U \r\n\r\n", "", 200,
       "", "U"},
      {"user-agent then server", "SIP/2.0 200 OK\r\nUser-Agent: U\r\nSERVER: S\r\n\r\n", "", 200,
       "", "U"},
      {"server alone", "SIP/2.0 404 Not Found\r\nServer: S 2\r\n\r\n", "", 404, "", "S 2"},
      {"first via counts", "SIP/2.0 200 OK\r\n" + via + "Via: SIP/2.0/UDP 1.2.3.4:5\r\n\r\n", "",
       200, "10.0.0.2"},
      {"compact via ignored", "SIP/2.0 200 OK\r\nv: SIP/2.0/UDP 1.2.3.4:5\r\n\r\n", "", 200, ""},
      {"via without sent-by", "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP\r\n\r\n", "", 200, ""},
      {"headers end with the datagram", "SIP/2.0 200 OK\r\n" + via + "Server: cut", "", 200,
       "10.0.0.2"},
      {"bare LF lines", "SIP/2.0 183 Progress\n" + std::string("Server: x\n\nbody"), "", 183, "",
       "x"},
      {"content length", "SIP/2.0 200 OK\r\nContent-Length: 12\r\n\r\n", "", 200, "", "", 12},
      {"huge content length", "SIP/2.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", "",
       200, "", "", 0},
      {"negative code", "SIP/2.0 -5 Odd\r\n\r\n", "", -5},
      {"large code", "SIP/2.0 7000000 Odd\r\n\r\n", "", 7000000},
      {"http status line", "HTTP/1.1 400 Bad Request\r\nServer: nginx\r\n\r\n",
       "unexpected response: \"HTTP/1.1 400 Bad Request\""},
      {"one field", "SIP/2.0\r\n", "unexpected response: \"SIP/2.0\""},
      {"binary junk", std::string("\x00\xff\x01 \x02\n", 6),
       "unexpected response: \"\\x00\xff\\x01 \\x02\""},  // Quote keeps bytes >= 0x80
      {"code not a number", "SIP/2.0 2OO OK\r\n\r\n", "parse status code \"2OO\": invalid syntax"},
      {"code out of range", "SIP/2.0 99999999999999999999 OK\r\n\r\n",
       "parse status code \"99999999999999999999\": value out of range"},
      {"no line feed", "SIP/2.0 200 OK", "read status line: EOF"},
      {"empty", "", "read status line: EOF"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parseSIPResponseBytes(c.datagram);
    // Error cases compare the whole message, including the wrapping prefix.
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status_code, c.code);
    EXPECT_EQ(r->via_host, c.via);
    EXPECT_EQ(r->user_agent, c.agent);
    EXPECT_EQ(r->content_length, c.length);
  }
}

// A stream that hands out `data` in pieces of at most 1000 bytes and then repeats `tail`
// forever, counting what it handed out.
struct Stream {
  std::string data;
  std::string tail;
  size_t handed = 0;
  SIPLineReader::ReadFn fn() {
    return [this](std::span<char> buf) -> Expected<size_t> {
      // At most 1000 bytes per read, so filling one buffer takes several reads.
      size_t n = std::min<size_t>(buf.size(), 1000);
      for (size_t i = 0; i < n; ++i, ++handed) {
        // After `data`, the bytes cycle through `tail`, or are 'x' when `tail` is empty.
        buf[i] = handed < data.size() ? data[handed]
                 : tail.empty()       ? 'x'
                                      : tail[(handed - data.size()) % tail.size()];
      }
      return n;
    };
  }
};

TEST(SIPResponseReaderTest, BoundedWhateverThePeerSends) {
  {
    // The reader asks for 4096, 3096, 2096, 1096 and 96 bytes in turn and receives 1000, 1000,
    // 1000, 1000 and 96, so it stops at exactly 4096 with no LF.
    Stream s{.data = std::string(100 * 1024, 'A')};  // a 100 KB line without LF
    SIPLineReader reader(s.fn());
    auto r = readSIPResponseFromReader(reader);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "read status line: line longer than 4096 bytes");
    EXPECT_LE(s.handed, kSIPReadBuffer);
  }
  {
    // Headers that never end: the reader stops at its limit and keeps what it saw.
    Stream s{.data = "SIP/2.0 200 OK\r\nServer: endless\r\n", .tail = "X-Pad: 0123456789\r\n"};
    // The 16384-byte limit stops the endless headers; that error comes after the status line, so
    // the result keeps what was already seen.
    SIPLineReader reader(s.fn());
    auto r = readSIPResponseFromReader(reader);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->user_agent, "endless");
    EXPECT_LE(s.handed, kMaxSIPResponseBytes);
  }
  {
    // The 5000-byte tail forms a line longer than the 4096-byte buffer.
    Stream s{.data = "SIP/2.0 200 OK\r\nServer: a\r\n", .tail = std::string(5000, 'B')};
    SIPLineReader reader(s.fn());
    auto r = readSIPResponseFromReader(reader);  // an over-long header line ends the headers
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->user_agent, "a");
  }
}

}  // namespace
}  // namespace corvane::checks
