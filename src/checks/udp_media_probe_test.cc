/*
 * Exercises the UDP media check in two ways: pure decision and formatting functions are called
 * directly, and the network steps run against small loopback peers. A table of inputs pins each
 * status, summary and evidence key that diagnoseUDPMedia returns. EchoPeer is a UDP responder with
 * its own thread; each test sets how it answers, and that drives the echo exchange, the MTU test
 * and the quick echo check. The keepalive test uses a TCP listener that holds one connection and
 * closes another. The last test runs the whole sequence against the real probe service, but only
 * inside an isolated network namespace.
 */
#include "checks/udp_media_probe.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <thread>

#include "checks/udp_echo_exchange.h"
#include "net/tcp.h"
#include "net/udp.h"
#include "probe/service.h"
#include "probeproto/echo_datagram.h"
#include "tests/support/netns.h"

namespace corvane::checks {
namespace {

using net::Clock;

// Timings a hundred times shorter than a real scan's.
MediaProbeTimings fast() {
  // Tests that measure time rely on these values. tcp_hold of 2500 ms is reported as
  // tcp_keepalive_hold_sec 2, so that evidence keeps whole seconds. nat_silence of 1 s appears as
  // "1s silence" in the isolated run's summary.
  return {.exchange = 1s, .nat_silence = 1s, .tcp_hold = 2500ms, .tcp_tick = 1s, .tcp_wait = 4s};
}

// Each row is judged with 30 sent. The rows show that loss above 30 % fails: 20 received is 10
// lost, 33 %, a fail. 21 received is exactly 30.0 %, only a warning. Fail summaries print loss
// without decimals and warnings print one decimal.
TEST(UDPMediaVerdictTest, DecisionTableRows) {
  struct Case {
    int64_t received;
    std::string public_ip;
    bool nat_ran, open, tcp_idle;
    std::string status, summary, risk;
  };
  const Case cases[] = {
      {0, "", false, true, false, "fail",
       "UDP BLOCKED: 0/30 packets echoed — outbound or return UDP path is completely blocked",
       "critical"},
      {0, "10.9.8.7", false, true, false, "fail",
       "UDP BLOCKED: 0/30 packets echoed — outbound or return UDP path is completely blocked + "
       "DOUBLE NAT confirmed",
       "critical"},
      {20, "", true, true, false, "fail",
       "High UDP loss: 33% (10/30 lost) — choppy audio and dropped calls expected", "high"},
      {21, "", true, true, false, "warn",
       "Elevated UDP loss: 30.0% (9/30) — call quality may degrade", "medium"},
      {28, "", true, true, false, "warn",
       "Elevated UDP loss: 6.7% (2/30) — call quality may degrade", "medium"},
      {29, "", true, false, true, "fail",
       "INTERMITTENT AUDIO RISK: UDP clear (29/30) but NAT binding expired after 18s silence — "
       "audio fails when calls go on hold",
       "high-intermittent"},
      {30, "", true, true, true, "fail",
       "TCP IDLE TIMEOUT: Starbridge connection (TCP 2160) dropped by firewall before 35s — "
       "active calls will disconnect mid-call",
       "medium"},
      {30, "192.168.1.20", true, true, false, "fail",
       "UDP path clear: 30/30 packets echoed (0.0% loss), NAT binding stable through 18s silence "
       "— DOUBLE NAT: echo succeeded but RTP return path is broken",
       "critical"},
      {30, "203.0.113.9", true, true, false, "pass",
       "UDP path clear: 30/30 packets echoed (0.0% loss), NAT binding stable through 18s "
       "silence",
       "low"},
      {30, "", false, true, false, "pass", "UDP path clear: 30/30 packets echoed (0.0% loss)",
       "low"},
  };
  for (const Case& c : cases) {
    MediaVerdict v = diagnoseUDPMedia(30, c.received, c.public_ip, c.nat_ran, c.open, c.tcp_idle);
    EXPECT_EQ(v.Status, c.status) << c.summary;
    EXPECT_EQ(v.Summary, c.summary);
    EXPECT_EQ(v.Evidence["one_way_audio_risk"], c.risk) << c.summary;
    // udp_rtp_blocked follows only the received count, whatever the other inputs are.
    EXPECT_EQ(v.Evidence["udp_rtp_blocked"], c.received == 0);
    // A remediation is present on every non-pass row and absent on every pass row.
    EXPECT_EQ(v.Remediation.empty(), c.status == "pass") << c.summary;
    EXPECT_EQ(v.Evidence.count("nat_risk"), c.public_ip.starts_with("1") ? 1u : 0u) << c.summary;
  }
}

// Scheme, path and surrounding spaces are stripped, the port is dropped and IPv6 brackets are
// removed. A URL with no host or with a space in the host yields "".
TEST(UDPMediaProbeTest, HostFromURL) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://dravik.example.com/api", "dravik.example.com"},
      {"  dravik.example.com:8443 ", "dravik.example.com"},
      {"http://[2001:db8::5]:8080", "2001:db8::5"},
      {"", ""},
      {"https://", ""},
      {"http://exa mple.com", ""},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(hostFromURL(url), host) << url;
}

// With default Args there is no backend URL, so Run returns exactly one skip result that has the
// check's tags and no evidence.
TEST(UDPMediaProbeTest, SkipWithoutHostAndProbeHostFallback) {
  UDPMediaProbe check;
  auto skip = check.Run(net::Context(), model::Args{});
  ASSERT_EQ(skip.size(), 1u);
  EXPECT_EQ(skip[0].Status, "skip");
  EXPECT_EQ(skip[0].Summary, "skipped: backend_url not configured");
  EXPECT_EQ(skip[0].Tags, (std::vector<std::string>{"udp", "rtp", "media"}));
  EXPECT_TRUE(skip[0].Evidence.empty());
}

TEST(UDPMediaProbeTest, DNSQueryAndEvidence) {
  // The expected 26 bytes are compared whole, so any change to the query encoding fails here.
  const std::string q = buildDNSQuery("lab.test");
  EXPECT_EQ(q, std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                           "\x03lab\x04test\x00\x00\x01\x00\x01",
                           26));

  // Thirty sent and 27 received gives 3 lost, which is 10.0 %. The samples 1, 2 and 6 have a mean
  // of 3.
  model::Evidence e = buildUDPMediaEvidence("h:40000", 30, 27, {1, 2, 6}, "");
  EXPECT_EQ(e["packets_lost"], 3);
  EXPECT_EQ(e["loss_pct"], 10.0);
  EXPECT_EQ(e["rtt_mean_ms"], 3.0);
  EXPECT_EQ(e["rtt_jitter_ms"], 2.0);  // (2 + 1 + 3) / 3
  // 2 lost of 30 is 6.67 %, rounded to one decimal. With no samples, both RTT keys are left out
  // instead of being set to zero.
  e = buildUDPMediaEvidence("h:40000", 30, 28, {}, "203.0.113.9");
  EXPECT_EQ(e["loss_pct"], 6.7);
  EXPECT_EQ(e.count("rtt_mean_ms"), 0u);
  EXPECT_EQ(e["public_ip"], "203.0.113.9");
}

// A UDP echo peer on loopback whose answers a test shapes.
class EchoPeer {
 public:
  using Answer = std::function<std::vector<std::string>(const std::string&)>;
  // The socket binds port 0 on loopback so the system picks a free port, which Address() then
  // reports. Every string the answer function returns is sent back to the sender of the datagram.
  explicit EchoPeer(Answer answer) : stop_(net::Context()) {
    socket_ = std::move(*net::UdpSocket::Bind("127.0.0.1:0"));
    thread_ = std::jthread([this, answer = std::move(answer)] {
      std::array<char, 2048> buf{};
      std::string from;
      // The loop ends when ReceiveFrom yields nothing. Cancelling stop_ in the destructor makes
      // that happen.
      while (auto n = socket_.ReceiveFrom(stop_.context(), buf, from)) {
        for (const std::string& reply : answer(std::string(buf.data(), *n))) {
          (void)socket_.SendTo(net::Context(), reply, from);
        }
      }
    });
  }
  ~EchoPeer() { stop_.Cancel(); }
  const std::string& Address() const { return socket_.LocalAddress(); }

 private:
  net::Canceller stop_;
  net::UdpSocket socket_;
  // Members are destroyed in reverse order, so the jthread is joined first, while socket_ and
  // stop_ still exist for the loop to finish.
  std::jthread thread_;
};

TEST(UDPEchoExchangeTest, DuplicatesForeignAndOutOfRangeEchoes) {
  // Echoes every datagram twice, drops sequence numbers from 27 on, and adds replies that
  // must not count: a foreign token, and once sequence 30 and -1 with the right token (the
  // echo queue holds 60, so 54 duplicates and these two fit).
  EchoPeer peer([](const std::string& d) -> std::vector<std::string> {
    auto f = probeproto::ParseEchoDatagram(d);
    // Sequences 27, 28 and 29 get no answer, so at most 27 distinct echoes can count.
    if (!f || f->seq >= 27) return {};
    const std::string token(f->token);
    std::vector<std::string> replies = {
        d, d, probeproto::FormatEchoDatagram(std::string(32, '0'), f->seq)};
    if (f->seq == 0) {
      replies.push_back(probeproto::FormatEchoDatagram(token, 30));
      replies.push_back(probeproto::FormatEchoDatagram(token, -1));
    }
    return replies;
  });
  auto out = execUDPMediaProbe(net::Context(), peer.Address(), 1s);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->sent, 30);
  // Duplicates, the foreign token and sequences 30 and -1 all leave the count at the 27 distinct
  // in-range echoes.
  EXPECT_EQ(out->received, 27);
  // Loopback round trips are under a millisecond: samples of 0 count.
  EXPECT_EQ(out->samples.size(), 27u);
  for (double s : out->samples) EXPECT_GE(s, 0);
  // The peer still answers, because only sequences from 27 on are ignored.
  EXPECT_TRUE(quickUDPEchoCheck(net::Context(), peer.Address()));
}

TEST(UDPEchoExchangeTest, MTUWithLargeDatagramsDropped) {
  EchoPeer peer([](const std::string& d) -> std::vector<std::string> {
    // Datagrams over 1100 bytes vanish, so 1024 passes and 1400 fails.
    if (d.size() > 1100) return {};
    return {d};
  });
  model::Evidence e = runMTUTest(net::Context(), peer.Address());
  EXPECT_EQ(e["mtu_64_ok"], true);
  EXPECT_EQ(e["mtu_1024_ok"], true);
  EXPECT_EQ(e["mtu_1400_ok"], false);
  EXPECT_EQ(e["mtu_max_ok_bytes"], 1024);
  // Fragmentation is reported because a smaller size got through while a larger one did not. The
  // silent peer below shows that it stays false when nothing passes.
  EXPECT_EQ(e["mtu_fragmentation_detected"], true);

  EchoPeer silent([](const std::string&) { return std::vector<std::string>{}; });
  e = runMTUTest(net::Context(), silent.Address());
  EXPECT_EQ(e["mtu_max_ok_bytes"], 0);
  EXPECT_EQ(e["mtu_fragmentation_detected"], false);
  EXPECT_FALSE(quickUDPEchoCheck(net::Context(), silent.Address()));
  EXPECT_TRUE(testNATBindingTimeout(net::Context(), "", 1s)) << "cannot run: counts as open";
}

TEST(TCPKeepaliveTest, HeldDroppedAndRefused) {
  auto listener = net::TcpListener::Listen("127.0.0.1:0");
  ASSERT_TRUE(listener);
  // First connection: held to the end. Second: closed by the peer after 1.5 s.
  std::jthread peer([&] {
    // The 20 s timeout ends this thread if either accept never arrives.
    const net::Context ctx = net::Context().WithTimeout(20s);
    auto held = listener->Accept(ctx);
    auto dropped = listener->Accept(ctx);
    if (!held || !dropped) return;
    // 1.5 s is within tcp_hold of 2.5 s, so the second connection drops during its hold.
    ctx.Sleep(1500ms);
    dropped->Close();
    std::array<char, 64> buf{};
    // Reading until end of stream or error keeps the first connection open for its whole hold.
    while (auto n = held->Read(ctx, buf)) {
      if (*n == 0) break;
    }
  });
  const MediaProbeTimings t = fast();
  model::Evidence held = runTCPKeepalive(net::Context(), listener->Address(), t);
  EXPECT_EQ(held["tcp_idle_timeout_detected"], false);
  EXPECT_EQ(held["tcp_keepalive_hold_sec"], 2);
  EXPECT_GE(held["tcp_keepalive_survived_sec"].get<int64_t>(), 2);
  model::Evidence dropped = runTCPKeepalive(net::Context(), listener->Address(), t);
  EXPECT_EQ(dropped["tcp_idle_timeout_detected"], true);
  EXPECT_EQ(dropped["starbridge_drop_risk"], true);
  EXPECT_LE(dropped["tcp_keepalive_survived_sec"].get<int64_t>(), 2);
  // The join comes after both runs, because the thread serves both connections.
  peer.join();

  const std::string closed = listener->Address();
  *listener = net::TcpListener();
  model::Evidence refused = runTCPKeepalive(net::Context(), closed, t);
  EXPECT_EQ(refused, (model::Evidence{{"tcp_idle_timeout_detected", false},
                                      {"tcp_keepalive_skipped", true}}));
}

// The whole run against the real corvane-probe service on its fixed ports, in a namespace of
// the test's own.
TEST(UDPMediaProbeTest, IsolatedWholeRunAgainstProbeService) {
  // The probe service listens on fixed ports, so this test runs only inside its own network
  // namespace.
  if (!testing::InIsolatedNetwork()) GTEST_SKIP() << "needs run_isolated.sh";
  std::ostringstream log_text;
  log::DiagLog log(log_text);
  probe::ProbeOptions options;
  options.listen_host = "127.0.0.1";
  options.token = "t";
  auto service = probe::ProbeService::Start(options, log);
  ASSERT_TRUE(service) << service.error().message;

  model::Args args;
  args.BackendURL = "http://127.0.0.1:8080";
  // The check's own entry point with the production timings would take 40 s; the internal
  // function runs the same steps with short waits.
  const std::string host = hostFromURL(args.BackendURL);
  // The media echo goes to port 40000 and the keepalive connection to 50000, both on the backend
  // URL's host.
  model::Result r =
      runUDPMediaProbe(net::Context(), host + ":40000", host + ":50000", args.Services, fast());
  EXPECT_EQ(r.Status, "pass") << r.Summary;
  EXPECT_EQ(r.Summary,
            "UDP path clear: 30/30 packets echoed (0.0% loss), NAT binding stable through 1s "
            "silence");
  EXPECT_EQ(r.Target, "127.0.0.1:40000");
  EXPECT_EQ(r.Evidence["rtp_range_vps_open"], true);
  EXPECT_EQ(r.Evidence["mtu_max_ok_bytes"], 1400);
  EXPECT_EQ(r.Evidence["tcp_idle_timeout_detected"], false);
  EXPECT_EQ(r.Evidence["nat_binding_timeout_detected"], false);
  EXPECT_EQ(r.Evidence["udp_blocking_source"], "not_detected");
  // The service reports no public address for a loopback client, and nat_type is then "unknown".
  EXPECT_EQ(r.Evidence["public_ip"], "");
  EXPECT_EQ(r.Evidence["nat_type"], "unknown");

  // A name under the reserved .invalid domain cannot resolve, so the exchange fails before any
  // packet is sent.
  model::Result failed = runUDPMediaProbe(net::Context(), "no-such-host.invalid:40000",
                                          "no-such-host.invalid:50000", args.Services, fast());
  EXPECT_EQ(failed.Status, "fail");
  // rfind with position 0 tests only the prefix, because the resolver's own message text follows.
  EXPECT_EQ(failed.Summary.rfind("UDP media probe to no-such-host.invalid:40000 failed: resolve "
                                 "no-such-host.invalid:40000: ",
                                 0),
            0u)
      << failed.Summary;
  EXPECT_EQ(failed.Evidence["udp_rtp_blocked"], true);
  // A failed exchange is scored as total blocking.
  EXPECT_EQ(failed.Evidence["one_way_audio_risk"], "critical");
}

}  // namespace
}  // namespace corvane::checks
