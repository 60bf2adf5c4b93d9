// corvane-probe's service against hostile and good clients. The tests run in a network
// namespace of their own (run_isolated.sh) with two extra loopback addresses, so that a flood
// from one source and a good client from another are told apart as they would be on the
// internet.
#include "probe/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "checks/sip_alg_mirror.h"
#include "checks/sip_message.h"
#include "checks/vps_probe.h"
#include "net/address.h"
#include "net/tcp.h"
#include "net/udp.h"
#include "probe/admission.h"
#include "probe/token.h"
#include "probeproto/echo_datagram.h"
#include "probeproto/message_reader.h"
#include "probeproto/messages.h"
#include "probeproto/packet.h"
#include "tests/support/netns.h"

namespace corvane::probe {
namespace {

using namespace std::chrono_literals;
using net::Clock;

// The token the service is started with; the good-client test also checks that it never appears in
// the diagnostic log.
constexpr char kToken[] = "s3cret-probe-token-7f2a";
// SetUp adds both addresses to loopback. A socket bound to one of them, or connecting to one,
// sends from it, so the per-source limits treat the flood and the good client as two sources.
constexpr char kFloodIP[] = "198.18.0.1";
constexpr char kGoodIP[] = "198.18.0.2";

// Each test gets a fresh service on ephemeral ports inside the isolated namespace, with its
// diagnostic log captured in memory.
class ProbeServiceIsolatedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the isolated namespace the tests are skipped rather than failed; the ip commands
    // below need it.
    if (!testing::InIsolatedNetwork()) GTEST_SKIP() << "needs run_isolated.sh";
    // Addresses on loopback: a connection to one of them comes from it.
    ASSERT_EQ(std::system("ip addr replace 198.18.0.1/32 dev lo && "
                          "ip addr replace 198.18.0.2/32 dev lo"),
              0);
    ProbeOptions o;
    o.token = kToken;
    // Port 0 everywhere lets the kernel choose free ports; the tests read the real ones back
    // through BoundPorts.
    o.control_port = o.media_port = o.inbound_port = o.echo_port = o.echo_rtp_port = o.hold_port =
        o.sip_port = 0;
    // Short hello and hold limits let tests that wait for the server to close silent connections
    // finish well inside their 3 s and 10 s deadlines.
    o.limits.hello_timeout = 500ms;
    o.limits.session_timeout = 10s;
    o.limits.hold_idle = 500ms;
    auto s = ProbeService::Start(o, log_);
    // On failure the error message is printed and the test stops before service_ is used.
    ASSERT_TRUE(s) << s.error().message;
    service_ = std::move(*s);
  }

  std::string at(const char* ip, uint16_t port) { return net::JoinHostPort(ip, port); }
  const ProbeService::Ports& ports() { return service_->BoundPorts(); }

  // The server's first answer on a fresh control connection after sending `hello`.
  std::string answer(const char* ip, const std::string& hello) {
    // The 5 s context bounds the whole exchange: connect, write and the read of the first answer.
    net::Context ctx = net::Context().WithTimeout(5s);
    auto conn = net::ConnectTCP(ctx, at(ip, ports().control), 2s);
    // Failures come back as text, so an EXPECT_EQ against the expected answer shows what went
    // wrong.
    if (!conn) return "connect: " + conn.error().message;
    if (!conn->Write(ctx, hello)) return "write failed";
    probeproto::MessageReader reader;
    auto v = probeproto::ReadMessage(ctx, *conn, reader);
    // nlohmann::json keeps object keys sorted, so a rejection dumps with reason before type
    // whatever order the server wrote them in.
    return v ? v->dump() : v.error().message;
  }

  // log_text_ is declared before log_, so it is constructed first and is ready when log_ is bound
  // to it.
  std::ostringstream log_text_;
  log::DiagLog log_{log_text_};
  std::unique_ptr<ProbeService> service_;
};

TEST_F(ProbeServiceIsolatedTest, GoodClientPassesAndTokensAreChecked) {
  // The full scanner exchange from the good address. All 30 probes must reach the service, come
  // back as echoes and arrive inbound, and public_ip must be the address the connection came from.
  model::Result r =
      checks::runVPSProbe(net::Context(), "vps", at(kGoodIP, ports().control), kToken);
  EXPECT_EQ(r.Status, "pass") << r.Summary;
  EXPECT_EQ(r.Evidence["probe_recv"], 30);
  EXPECT_EQ(r.Evidence["outbound_recv"], 30);
  EXPECT_EQ(r.Evidence["inbound_recv"], 30);
  EXPECT_EQ(r.Evidence["public_ip"], kGoodIP);

  struct Case {
    std::string token;
    std::string version;
    std::string answer;
  };
  // A wrong token, a token one character too long and an empty token all get the same reason. The
  // right token with version 2 is refused for the version instead.
  const Case cases[] = {
      {"wrong", "1", R"({"reason":"bad token","type":"rejected"})"},
      {std::string(kToken) + "x", "1", R"({"reason":"bad token","type":"rejected"})"},
      {"", "1", R"({"reason":"bad token","type":"rejected"})"},
      {kToken, "2", R"({"reason":"unsupported version","type":"rejected"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(kGoodIP, probeproto::EncodeMessage(
                                  probeproto::MsgHello{.Token = c.token, .Version = c.version})),
              c.answer);
  }
  // A first message that is not a hello is refused with its own reason.
  EXPECT_EQ(answer(kGoodIP, "{\"type\":\"done\"}\n"),
            R"({"reason":"expected hello","type":"rejected"})");

  // Through the scanner, a rejection becomes an error result whose summary carries the server's
  // reason.
  model::Result rejected =
      checks::runVPSProbe(net::Context(), "vps", at(kGoodIP, ports().control), "wrong");
  EXPECT_EQ(rejected.Status, "error");
  EXPECT_EQ(rejected.Summary, "[vps] probe failed: rejected: bad token");

  service_->Stop();
  const std::string text = log_text_.str();
  EXPECT_NE(text.find("msg=session src=198.18.0.2:"), std::string::npos) << text;
  EXPECT_NE(text.find("outcome=completed"), std::string::npos) << text;
  EXPECT_NE(text.find("recv_from_scanner=30"), std::string::npos) << text;
  EXPECT_NE(text.find("reason=\"bad token\""), std::string::npos) << text;
  // Only the configured token is searched for; the bad-token reason itself is expected in the log
  // above.
  EXPECT_EQ(text.find(kToken), std::string::npos) << "token in the log";
}

TEST_F(ProbeServiceIsolatedTest, FloodGetsNoMoreBytesOutThanIn) {
  // Bound to the flood address, so every datagram below comes from one source.
  auto sock = net::UdpSocket::Bind(std::string(kFloodIP) + ":0");
  ASSERT_TRUE(sock);
  const net::Context ctx;
  // A token of 32 'a' characters is valid lower-case hex. These datagrams therefore pass the
  // responder's strict format check, and only rate limiting stops their echoes.
  const std::string echo = probeproto::FormatEchoDatagram(std::string(32, 'a'), 1);
  std::array<uint8_t, probeproto::kPacketSize> packet{};
  // A media probe packet sent with no accepted session; the media port must stay silent.
  probeproto::EncodePacket(packet, probeproto::kPacketProbe, 0);
  const std::string media(reinterpret_cast<char*>(packet.data()), packet.size());
  int64_t sent = 0;
  // 2000 rounds of three datagrams each; sent totals their bytes for the no-amplification bound.
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(sock->SendTo(ctx, echo, at(kGoodIP, ports().echo)));
    sent += static_cast<int64_t>(echo.size());
    // Media packets without an accepted session, and datagrams of no known format.
    ASSERT_TRUE(sock->SendTo(ctx, media, at(kGoodIP, ports().media)));
    ASSERT_TRUE(sock->SendTo(ctx, "GET / HTTP/1.0\r\n\r\n", at(kGoodIP, ports().echo_rtp)));
    // The HTTP request line plus its blank line is 14 + 4 = 18 bytes.
    sent += static_cast<int64_t>(media.size()) + 18;
  }
  int64_t back = 0;
  int64_t back_other = 0;
  std::array<char, 2048> buf{};
  std::string from;
  sock->SetReadDeadline(Clock::now() + 1500ms);
  // The loop ends when ReceiveFrom fails at the 1.5 s deadline, after draining everything that was
  // answered.
  while (auto n = sock->ReceiveFrom(ctx, buf, from)) {
    back += static_cast<int64_t>(*n);
    // A server on 0.0.0.0 answers from the address the route picks: compare the port only.
    if (!from.ends_with(":" + std::to_string(ports().echo))) back_other += static_cast<int64_t>(*n);
  }
  EXPECT_EQ(back_other, 0) << "only the echo port answers, and only its own format";
  EXPECT_GT(back, 0) << "the burst allowance is echoed";
  // The per-source limit allows a burst of 100 and 100 per second beyond it.
  EXPECT_LT(back, 400 * static_cast<int64_t>(echo.size()));
  // Across all ports together, the answers never exceed what was sent.
  EXPECT_LE(back, sent);
  const ServiceCounters& c = service_->Counters();
  // The service's own counters must agree: echo out at most echo in, and nothing at all out of the
  // media port.
  EXPECT_LE(c.echo_out_bytes.load(), c.echo_in_bytes.load());
  EXPECT_EQ(c.media_out_bytes.load(), 0);
}

TEST_F(ProbeServiceIsolatedTest, SIPMirrorAnswersOptionsOnlyAndNeverAmplifies) {
  // The scanner's check against the real mirror, on both transports: the request arrives as
  // written, from the scanner's own address.
  auto good = checks::sipALGMirrorResults(
      net::Context(), "vps", kGoodIP,
      {.port = ports().sip, .timeouts = {.connect = 2s, .exchange = 2s, .udp = 2s}});
  // One result per transport, and each must show that the request came from the good address.
  ASSERT_EQ(good.size(), 2u);
  for (const model::Result& r : good) {
    EXPECT_EQ(r.Status, "pass") << r.Summary;
    // rfind at position 0 is a prefix test: the reported source address must begin with kGoodIP.
    EXPECT_EQ(r.Evidence.at("source_address").get<std::string>().rfind(kGoodIP, 0), 0u);
  }

  // A spoofed source floods the mirror with requests of every kind.
  auto sock = net::UdpSocket::Bind(std::string(kFloodIP) + ":0");
  ASSERT_TRUE(sock);
  const net::Context ctx;
  // A well-formed OPTIONS request as the scanner builds it; its size is the ceiling for every
  // reply below.
  const std::string options = checks::buildSIPOptions("UDP", "10.0.0.2", "5060", kGoodIP, 5060);
  std::string invite = options;
  // Replacing the seven characters of OPTIONS with INVITE keeps the rest of the request identical,
  // so only the method differs.
  invite.replace(0, 7, "INVITE");
  // An OPTIONS request with a 1200-byte Via header. Since no reply may be longer than the normal
  // request, this one cannot draw out a large answer.
  const std::string big_via = "OPTIONS sip:x SIP/2.0\r\nVia: " + std::string(1200, 'v') +
                              "\r\nFrom: f\r\nCall-ID: c\r\nCSeq: 1 OPTIONS\r\n\r\n";
  int64_t sent = 0;
  for (int i = 0; i < 500; ++i) {
    // 500 rounds of four request kinds, 2000 datagrams from one source.
    for (const std::string& d : {options, invite, big_via, std::string("REGISTER\r\n\r\n")}) {
      ASSERT_TRUE(sock->SendTo(ctx, d, at(kGoodIP, ports().sip)));
      sent += static_cast<int64_t>(d.size());
    }
  }
  int64_t back = 0, answers = 0;
  std::array<char, 4096> buf{};
  std::string from;
  sock->SetReadDeadline(Clock::now() + 1500ms);
  while (auto n = sock->ReceiveFrom(ctx, buf, from)) {
    back += static_cast<int64_t>(*n);
    ++answers;
    // Every reply must be a 200 OK no longer than the plain OPTIONS request.
    EXPECT_LE(*n, options.size());
    EXPECT_TRUE(std::string_view(buf.data(), *n).starts_with("SIP/2.0 200 OK\r\n"));
  }
  // Only the OPTIONS requests are answered, within the per-source burst of 20 and 5 a second.
  EXPECT_GT(answers, 0);
  // 40 leaves room for the burst of 20 plus the steady rate over the time spent sending and
  // draining.
  EXPECT_LE(answers, 40);
  EXPECT_LE(back, sent);
  const ServiceCounters& c = service_->Counters();
  EXPECT_LE(c.sip_out_bytes.load(), c.sip_in_bytes.load());
  service_->Stop();
  const std::string text = log_text_.str();
  EXPECT_NE(text.find("msg=sip src=198.18.0.2:"), std::string::npos) << text;
  // The scanner's own TCP check from the good address is logged as answered.
  EXPECT_NE(text.find("transport=tcp outcome=answered"), std::string::npos) << text;
}

TEST_F(ProbeServiceIsolatedTest, SilentAndOverlongClientsAreDropped) {
  const net::Context ctx = net::Context().WithTimeout(10s);
  // Connected to the flood address, so these connections count against the flood source.
  auto silent = net::ConnectTCP(ctx, at(kFloodIP, ports().control), 2s);
  ASSERT_TRUE(silent);
  std::array<char, 64> buf{};
  auto n = silent->Read(ctx, buf);  // closed by the server at its hello limit, not by us
  // A zero-byte read is end of stream; with hello_timeout at 500 ms the server closes well inside
  // the 10 s context.
  EXPECT_TRUE(n && *n == 0) << (n ? "data" : n.error().message);

  auto overlong = net::ConnectTCP(ctx, at(kFloodIP, ports().control), 2s);
  ASSERT_TRUE(overlong);
  // 1 MiB chunks with no JSON close. The log check below expects a 4096-byte limit, far under the
  // 10 MiB offered.
  const std::string chunk(1 << 20, 'x');
  bool write_failed = false;
  // Writes go on until one fails or all ten chunks are sent.
  for (int i = 0; i < 10 && !write_failed; ++i) write_failed = !overlong->Write(ctx, chunk);
  EXPECT_TRUE(write_failed) << "a 10 MB line must be cut off";
  service_->Stop();
  const std::string text = log_text_.str();
  EXPECT_NE(text.find("outcome=no_hello"), std::string::npos) << text;
  EXPECT_NE(text.find("message longer than 4096 bytes"), std::string::npos) << text;
}

TEST_F(ProbeServiceIsolatedTest, ParallelSessionsFromOneSourceAreCappedGoodClientServed) {
  const net::Context ctx = net::Context().WithTimeout(20s);
  std::vector<net::TcpConn> flood;
  // 200 connections from the flood source, all held open at once.
  for (int i = 0; i < 200; ++i) {
    auto c = net::ConnectTCP(ctx, at(kFloodIP, ports().control), 2s);
    ASSERT_TRUE(c) << i;
    flood.push_back(std::move(*c));
  }
  // Every connection beyond the per-source limit is told at once that the server is busy.
  int busy = 0;
  for (net::TcpConn& c : flood) {
    c.SetReadDeadline(Clock::now() + 3s);  // admitted ones are closed at the hello limit
    std::array<char, 128> buf{};
    auto n = c.Read(ctx, buf);
    // Only a reply containing server busy counts; admitted connections reach end of stream or time
    // out instead.
    if (n && std::string_view(buf.data(), *n).find("server busy") != std::string_view::npos) {
      ++busy;
    }
  }
  // SetUp changes only timeouts, so the default ProbeLimits apply: all but max_sessions_per_source
  // of the 200 must be refused.
  EXPECT_EQ(busy, 200 - static_cast<int>(ProbeLimits{}.max_sessions_per_source));

  // Hold connections are capped the same way, and the good client is served meanwhile.
  std::vector<net::TcpConn> holds;
  for (int i = 0; i < 50; ++i) {
    // Hold connects that fail are not an error here; only the refusal total is checked below.
    if (auto c = net::ConnectTCP(ctx, at(kFloodIP, ports().hold), 2s))
      holds.push_back(std::move(*c));
  }
  // The good client runs while the flood still holds its session and hold slots, so the per-source
  // caps must leave room for another source.
  model::Result r = checks::runVPSProbe(ctx, "vps", at(kGoodIP, ports().control), kToken);
  EXPECT_EQ(r.Status, "pass") << r.Summary;
  EXPECT_EQ(r.Evidence["public_ip"], kGoodIP);
  flood.clear();
  holds.clear();
  service_->Stop();
  // The refusal counter includes both control connections past the session cap and hold
  // connections past max_holds_per_source.
  EXPECT_GE(service_->Counters().refused_connections.load(),
            196 + 50 - static_cast<int64_t>(ProbeLimits{}.max_holds_per_source));
}

// Stop must return within 1 s while a control connection and a hold connection are still open, not
// wait out the 10 s session timeout.
TEST_F(ProbeServiceIsolatedTest, StopsPromptlyWithSessionsOpen) {
  const net::Context ctx = net::Context().WithTimeout(10s);
  auto a = net::ConnectTCP(ctx, at(kGoodIP, ports().control), 2s);
  auto b = net::ConnectTCP(ctx, at(kGoodIP, ports().hold), 2s);
  ASSERT_TRUE(a && b);
  const auto start = Clock::now();
  service_->Stop();
  EXPECT_LT(Clock::now() - start, 1s);
}

TEST(ProbeTokenTest, ComparisonAndLoading) {
  // Tokens are equal only at equal length and content: prefixes, extensions and the empty string
  // all differ.
  EXPECT_TRUE(TokensEqual("abc", "abc"));
  EXPECT_FALSE(TokensEqual("abc", "abd"));
  EXPECT_FALSE(TokensEqual("abc", "ab"));
  EXPECT_FALSE(TokensEqual("abc", "abcd"));
  EXPECT_FALSE(TokensEqual("abc", ""));
  // With no file given, the environment value is returned unchanged.
  EXPECT_EQ(LoadToken("", "from-env").value(), "from-env");
  EXPECT_EQ(LoadToken("", "").error().message,
            "no token: give --token-file or set CORVANE_PROBE_TOKEN");
  // A missing file is reported with the read token file: prefix in front of the reader's reason.
  EXPECT_EQ(LoadToken("/nonexistent/token", "x").error().message.rfind("read token file: ", 0), 0u);
}

TEST(RateLimiterTest, BurstThenSteadyRatePerSourceAndTotal) {
  RateLimiter limiter(/*burst_per_source=*/3, /*rate_per_source=*/1, /*rate_total=*/4, 2);
  const auto t0 = RateLimiter::Clock::now();
  int a = 0;
  // At t0 source a gets its burst of 3 out of 10 tries, which leaves one of the total of 4 for b.
  for (int i = 0; i < 10; ++i) a += limiter.Allow("a", t0);
  EXPECT_EQ(a, 3);
  EXPECT_TRUE(limiter.Allow("b", t0));   // total 4 of 4 used
  EXPECT_FALSE(limiter.Allow("b", t0));  // total exhausted
  EXPECT_FALSE(limiter.Allow("c", t0));  // table full of busy sources
  // One second later a has earned one more allowance at its rate of 1 per second.
  EXPECT_TRUE(limiter.Allow("a", t0 + 1s));
  EXPECT_TRUE(limiter.Allow("c", t0 + 10s));  // idle sources are forgotten to make room
}

TEST(SessionSlotsTest, PerSourceAndTotal) {
  // Traced: a gets two slots and is refused a third, b takes the last of three in total, and c
  // gets one only after a1 is released.
  SessionSlots slots(3, 2);
  auto a1 = slots.Acquire("a");
  auto a2 = slots.Acquire("a");
  EXPECT_TRUE(a1 && a2);
  EXPECT_FALSE(slots.Acquire("a"));
  auto b1 = slots.Acquire("b");
  EXPECT_TRUE(b1);
  EXPECT_FALSE(slots.Acquire("c"));  // total reached
  // Dropping a handle frees its slot, which is what lets c in below.
  a1.reset();
  EXPECT_TRUE(slots.Acquire("c"));
}

}  // namespace
}  // namespace corvane::probe
