/*
 * Exercises the NTP probe against loopback UDP responders that build SNTP answers on demand, so
 * each grading limit, error text and server-choice rule is hit with exact numbers. The fixed wall
 * clock makes T1 and T4 equal, so the offset the probe measures is whatever offset the responder
 * adds to kNow. The isolated-namespace and real-peer tests skip themselves unless their
 * environment is present.
 */
#include "checks/ntp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "checks/sntp_packet.h"
#include "model/public_services.h"
#include "tests/net_peers/udp_responder.h"
#include "tests/support/netns.h"

namespace corvane::checks {
namespace {

using namespace std::chrono_literals;
using net_peers::UdpResponder;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// A fixed wall clock: T1 and T4 both read this instant, so the measured offset is exactly the
// one the responder puts into its answer.
constexpr int64_t kNow = 1'800'000'000'000'000'000;  // 2027-01-15, whole seconds
int64_t FixedClock() { return kNow; }

// Builds a server answer whose transmit timestamp encodes unix_ns as seconds shifted by
// kNTPToUnixSeconds plus a 32-bit fraction, written big-endian into bytes 40 to 47. Bytes past
// `size` are dropped, so a small `size` yields the truncated answers the short-answer cases need.
std::string answerAt(uint8_t stratum, int64_t unix_ns, size_t size = kSNTPPacketSize) {
  std::string out(size, '\0');
  out[0] = 0x24;  // version 4, mode 4 (server)
  if (size > 1) out[1] = static_cast<char>(stratum);
  const int64_t secs = unix_ns / 1'000'000'000 + kNTPToUnixSeconds;
  const int64_t sub = unix_ns % 1'000'000'000;
  // Rounded up so that truncating back to nanoseconds gives `sub` again.
  const uint64_t frac = ((static_cast<uint64_t>(sub) << 32) + 999'999'999) / 1'000'000'000;
  const uint64_t words[2] = {static_cast<uint64_t>(secs), frac};
  for (int w = 0; w < 2; ++w) {
    for (int i = 0; i < 4; ++i) {
      const size_t at = 40 + 4 * w + i;
      if (at < size) out[at] = static_cast<char>(words[w] >> (24 - 8 * i));
    }
  }
  return out;
}

// The callback stays silent for anything not shaped like buildSNTPRequest's packet (wrong length
// or first byte), and otherwise answers with server time kNow + offset_ns.
UdpResponder::AnswerFn answering(uint8_t stratum, int64_t offset_ns,
                                 size_t size = kSNTPPacketSize) {
  return [=](std::string_view request) -> std::optional<std::string> {
    if (request.size() != kSNTPPacketSize || request[0] != 0x23) return std::nullopt;
    return answerAt(stratum, kNow + offset_ns, size);
  };
}

TEST(SNTPPacketTest, RequestAndAnswerFields) {
  auto request = buildSNTPRequest();
  EXPECT_EQ(request[0], 0x23);
  for (size_t i = 1; i < request.size(); ++i) EXPECT_EQ(request[i], 0) << i;

  std::string a = answerAt(3, kNow + 500'000'000);
  auto parsed = readSNTPAnswer(std::span(reinterpret_cast<const uint8_t*>(a.data()), a.size()));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->stratum, 3);
  EXPECT_EQ(parsed->transmit_fraction, 0x80000000u);
  EXPECT_EQ(sntpTransmitUnixNanos(*parsed), kNow + 500'000'000);

  auto short_answer =
      readSNTPAnswer(std::span(reinterpret_cast<const uint8_t*>(a.data()), size_t{47}));
  ASSERT_FALSE(short_answer);
  EXPECT_EQ(short_answer.error().message, "short answer of 47 bytes (need 48)");

  // T3 - (T1 + T4) / 2: a 40 ms round trip centred 2 s before the server's time.
  EXPECT_DOUBLE_EQ(sntpOffsetMillis(1'000'000'000, 3'020'000'000, 1'040'000'000), 2000.0);
}

struct OffsetCase {
  const char* name;
  int64_t offset_ns;
  const char* status;
  const char* summary;
  const char* risk;
};

// The cases straddle the grading limits: an absolute offset up to 5000 ms passes, above that up to
// 30000 ms warns, and beyond that fails, with the sign kept in the text. The 5000.5 ms case warns
// yet prints 5000ms, so the grade uses the unrounded offset while the summary rounds it.
TEST(NTPProbeLoopbackTest, OffsetGrading) {
  const OffsetCase cases[] = {
      {"exactly 5000 ms", 5'000'000'000, "pass",
       "NTP reachable via 127.0.0.1 (stratum 2, offset 5000ms) — time sync OK", "none"},
      {"5000.5 ms", 5'000'500'000, "warn",
       "NTP reachable (stratum 2 via 127.0.0.1) but clock offset is 5000ms — may cause DTLS "
       "issues on some phone firmware",
       "elevated"},
      {"exactly 30000 ms", 30'000'000'000, "warn",
       "NTP reachable (stratum 2 via 127.0.0.1) but clock offset is 30000ms — may cause DTLS "
       "issues on some phone firmware",
       "elevated"},
      {"-30001 ms", -30'001'000'000, "fail",
       "NTP reachable (stratum 2 via 127.0.0.1) but clock offset is -30001ms — DTLS handshake "
       "will FAIL with this clock skew",
       "critical"},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.name);
    UdpResponder server(answering(2, c.offset_ns));
    // A 2 s timeout is ample for a loopback answer, and FixedClock keeps the measured offset equal
    // to c.offset_ns.
    model::Result r = ntpProbeResult(net::Context(), {server.address()}, 2s, FixedClock);
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(r.Summary, c.summary);
    EXPECT_EQ(r.Evidence.at("clock_skew_risk"), c.risk);
    EXPECT_EQ(r.Evidence.at("ntp_blocked"), false);
    EXPECT_EQ(r.Evidence.at("stratum"), 2);
    // Only a fail carries voip_risk evidence and a remediation, while Severity stays high whatever
    // the grade.
    EXPECT_EQ(r.Evidence.contains("voip_risk"), std::string(c.status) == "fail");
    EXPECT_EQ(r.Remediation.empty(), std::string(c.status) != "fail");
    EXPECT_EQ(r.Target, server.address());
    EXPECT_EQ(r.TargetLabel, "NTP (127.0.0.1)");
    EXPECT_EQ(r.Severity, "high");
    EXPECT_EQ(r.Limitations, "");
  }
}

// -1'234'567'000 ns is -1234.567 ms, stored rounded to -1234.57 as a float with its absolute value
// alongside; 1234.57 ms is under 5000, so it passes.
TEST(NTPProbeLoopbackTest, OffsetEvidenceRoundedToTwoDecimals) {
  UdpResponder server(answering(1, -1'234'567'000));
  model::Result r = ntpProbeResult(net::Context(), {server.address()}, 2s, FixedClock);
  EXPECT_EQ(r.Evidence.at("offset_ms"), -1234.57);
  EXPECT_EQ(r.Evidence.at("abs_offset_ms"), 1234.57);
  EXPECT_TRUE(r.Evidence.at("offset_ms").is_number_float());
  EXPECT_EQ(r.Evidence.at("server"), "127.0.0.1");
  EXPECT_EQ(r.Status, "pass");
}

// silent never answers, slow answers after 300 ms with stratum 2, fast answers at once with
// stratum 3; slow's answer is graded as the first answered one in list order, and the 1 s timeout
// leaves room for its delay.
TEST(NTPProbeLoopbackTest, FirstInListOrderNotFastest) {
  UdpResponder silent([](std::string_view) { return std::nullopt; });
  UdpResponder slow(answering(2, 0), {.delay = 300ms});
  UdpResponder fast(answering(3, 0));
  model::Result r = ntpProbeResult(
      net::Context(), {silent.address(), slow.address(), fast.address()}, 1s, FixedClock);
  EXPECT_EQ(r.Status, "pass");
  EXPECT_EQ(r.Evidence.at("stratum"), 2);
  EXPECT_EQ(r.Target, slow.address());
  EXPECT_EQ(silent.requests(), 1);  // asked once each, nothing retransmitted
  EXPECT_EQ(fast.requests(), 1);
}

TEST(NTPProbeLoopbackTest, UnusableAnswersFailTheirServer) {
  // The offset cancels kNow and the NTP shift, so answerAt gets unix_ns = -kNTPToUnixSeconds
  // seconds and writes seconds 0 and fraction 0, a zero transmit timestamp.
  UdpResponder kod(answering(0, -kNow - kNTPToUnixSeconds * 1'000'000'000));  // seconds 0
  UdpResponder short_answer(answering(2, 0, 47));
  // The answer comes from a port other than the one queried; the expected error is the read
  // timeout, so such a datagram is never taken as the answer.
  UdpResponder elsewhere(answering(2, 0), {.answer_from_other_port = true});
  const std::vector<std::string> list = {kod.address(), short_answer.address(),
                                         elsewhere.address()};
  struct {
    const std::string& address;
    std::string error;
  } cases[] = {
      {list[0],
       "NTP server " + list[0] + " returned zero transmit timestamp (Kiss-o'-Death or KoD)"},
      {list[1], "no NTP response from " + list[1] + ": short answer of 47 bytes (need 48)"},
      {list[2], "no NTP response from " + list[2] + ": read " + list[2] + ": i/o timeout"},
  };
  for (const auto& c : cases) {
    auto got = queryNTPAddr(net::Context(), c.address, 500ms, FixedClock);
    ASSERT_FALSE(got) << c.address;
    EXPECT_EQ(got.error().message, c.error);
  }

  // All three failed: the first server's error is reported.
  model::Result r = ntpProbeResult(net::Context(), list, 500ms, FixedClock);
  EXPECT_EQ(r.Status, "fail");
  EXPECT_EQ(r.Summary, "NTP UDP 123 unreachable — all servers failed (first tried: 127.0.0.1): " +
                           cases[0].error);
  EXPECT_EQ(r.Target, list[0]);
  EXPECT_EQ(r.Evidence.at("ntp_blocked"), true);
  EXPECT_EQ(r.Evidence.at("error"), cases[0].error);
  // servers_tried holds host names only, so three loopback responders on different ports show as
  // three equal entries.
  EXPECT_EQ(r.Evidence.at("servers_tried"),
            (std::vector<std::string>{"127.0.0.1", "127.0.0.1", "127.0.0.1"}));
  EXPECT_THAT(r.Remediation, HasSubstr("Open outbound UDP 123"));
}

// Names under .invalid are looked up, so only in a namespace where no query can leave.
TEST(NTPProbeIsolatedTest, AllUnreachableTextsNameTheList) {
  if (!testing::InIsolatedNetwork()) GTEST_SKIP() << "needs an isolated network namespace";
  // The middle entry carries port 1123; the texts below show only host names, while the first
  // entry's Target gains the default port 123.
  const std::vector<std::string> list = {"ntp.invalid", "time.invalid:1123", "clock.invalid"};
  model::Result r = ntpProbeResult(net::Context(), list, 500ms);
  EXPECT_EQ(r.Status, "fail");
  EXPECT_THAT(r.Summary, MatchesRegex("NTP UDP 123 unreachable — all servers failed \\(first "
                                      "tried: ntp\\.invalid\\): resolve ntp\\.invalid:123: .*"));
  EXPECT_EQ(r.FollowUp,
            "Verify UDP 123 is explicitly allowed outbound. Some ISP modems and restrictive "
            "firewalls block UDP 123 by default. Try ntp.invalid, time.invalid, or "
            "clock.invalid.");
  EXPECT_EQ(r.Evidence.at("servers_tried"),
            (std::vector<std::string>{"ntp.invalid", "time.invalid", "clock.invalid"}));
  EXPECT_EQ(r.Evidence.at("voip_risk"),
            "DTLS/SRTP requires accurate time; blocked NTP will cause DTLS handshake failure and "
            "one-way audio or no audio");
  EXPECT_EQ(r.Target, "ntp.invalid:123");
  EXPECT_EQ(r.TargetLabel, "NTP (ntp.invalid)");

  // An empty list makes no query and grades skip.
  model::Result none = ntpProbeResult(net::Context(), {}, 500ms);
  EXPECT_EQ(none.Status, "skip");
  EXPECT_EQ(none.Summary, "skipped: no NTP servers configured");
}

TEST(NTPProbeTest, ContextDeadlineShortensTheWait) {
  UdpResponder silent([](std::string_view) { return std::nullopt; });
  const auto start = net::Clock::now();
  // The context's 300 ms deadline comes before kNTPTimeout's 4 s, so the call must return well
  // before that.
  auto got = queryNTPAddr(net::Context().WithTimeout(300ms), silent.address());
  EXPECT_FALSE(got);
  EXPECT_LT(net::Clock::now() - start, 3s);  // well under the 4 s of its own
}

// chronyd from Debian's packages, started by run_with_real_peers.sh, which also points the
// public NTP names of the default table at it.
TEST(NTPProbeRealPeerTest, ChronyThroughTheDefaultTable) {
  // Runs only when CORVANE_REAL_PEERS is set, as the real-peer script does.
  if (!std::getenv("CORVANE_REAL_PEERS")) GTEST_SKIP() << "needs run_with_real_peers.sh";
  model::Args args{.Services = model::DefaultPublicServices()};
  // Run takes its servers from the default public-services table, a path the direct ntpProbeResult
  // calls above do not go through.
  auto results = NTPProbe().Run(net::Context(), args);
  ASSERT_EQ(results.size(), 1u);
  const model::Result& r = results[0];
  std::cout << r.Summary << "\n";
  EXPECT_EQ(r.Status, "pass") << r.Summary;
  EXPECT_EQ(r.Evidence.at("server"), "pool.ntp.org");
  EXPECT_EQ(r.Evidence.at("stratum"), 3);
  // chronyd serves this machine's own clock: the offset is the exchange's own error.
  EXPECT_LT(r.Evidence.at("abs_offset_ms").get<double>(), 100.0);
  EXPECT_EQ(r.Evidence.at("clock_skew_risk"), "none");
}

}  // namespace
}  // namespace corvane::checks
