/*
 * Tests the cproxy consistency check from three sides: the skip when fewer than two port-5060
 * cloud targets exist, the grading of whole fleets of loopback listeners, and the per-proxy dial's
 * timing against listeners that accept late or never. The fleet cases run cproxyConsistencyResult
 * end to end and compare every summary, evidence entry and remediation text exactly. The timing
 * and cancellation tests call dialTCPCproxy and buildCproxyResult directly. The fleet test binds
 * port 5060 on several 127.0.1.x addresses and so runs only inside its own network namespace.
 */
#include "checks/sip_cproxy.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "model/provider.h"
#include "net/tcp.h"
#include "tests/support/netns.h"

namespace corvane::checks {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Every target in these tests is TCP and tagged "cloud"; only label, host and port vary from case
// to case.
model::Target cloud(std::string label, std::string host, int64_t port) {
  return {.Label = std::move(label),
          .Host = std::move(host),
          .Port = port,
          .Protocol = "tcp",
          .Tags = {"cloud"}};
}

TEST(CproxyTest, FewerThanTwoProxiesSkip) {
  // Two inputs: no targets at all, and three endpoints of one host of which only one is on port
  // 5060. Each leaves fewer than two fleet members, so both must give the same skip.
  for (const auto& targets : {std::vector<model::Target>{},
                              {cloud("A", "198.18.4.10", 5060), cloud("A2", "198.18.4.10", 2160),
                               cloud("A3", "198.18.4.10", 5061)}}) {
    auto r = cproxyConsistencyResult(net::Context(), {.CloudTargets = targets}, 1s);
    EXPECT_EQ(r.Status, "skip");
    EXPECT_EQ(r.Summary,
              "skipped: not enough SIP cloud targets configured (need ≥2 for comparison)");
    EXPECT_EQ(r.Certainty, "NOT_OBSERVABLE");
    // Even a skip keeps the critical severity and the sip and cproxy tags, without the "outbound"
    // tag that graded results carry.
    EXPECT_EQ(r.Severity, "critical");
    EXPECT_EQ(r.Tags, (std::vector<std::string>{"sip", "cproxy"}));
    EXPECT_TRUE(r.Evidence.empty());
  }
}

// One graded fleet: which proxies listen, and the exact status, summary, failing-name list and
// inconsistency flag expected for it.
struct FleetCase {
  const char* name;
  std::vector<bool> listening;  // one proxy per entry, 127.0.1.<i+1>:5060
  const char* status;
  const char* summary;
  const char* failing;  // "failing_cproxy_names", or nullptr when absent
  // True only for a mix of reachable and blocked proxies; a fleet where every proxy is blocked
  // counts as consistent.
  bool inconsistent;
};

// Port 5060 on several loopback addresses needs a namespace of its own.
TEST(CproxyIsolatedTest, FleetGrading) {
  if (!testing::InIsolatedNetwork()) GTEST_SKIP() << "needs an isolated network namespace";
  // The provider block text is spliced into the expected remediation strings below.
  const std::string block(model::kProviderBlock);
  // A blocked proxy is simply an address with no listener. The cases cover the pass at two sizes,
  // one mixed fleet and an all-blocked fleet.
  const FleetCase cases[] = {
      {"six reachable",
       {true, true, true, true, true, true},
       "pass",
       "All 6 cproxy SBC IPs reachable via TCP 5060",
       nullptr,
       false},
      {"two reachable",
       {true, true},
       "pass",
       "All 2 cproxy SBC IPs reachable via TCP 5060",
       nullptr,
       false},
      {"one blocked of four",
       {true, true, false, true},
       "fail",
       "INCONSISTENT CPROXY: 3/4 SBC IPs reachable on TCP 5060, 1 blocked (P3) — outbound calls "
       "load-balanced to blocked cproxies will fail; inbound calls on the registered cproxy "
       "still work",
       "P3",
       true},
      {"all blocked",
       {false, false, false},
       "fail",
       "All 3 cproxy SBC IPs are unreachable on TCP 5060 — no outbound or inbound calls will "
       "work",
       "P1, P2, P3",
       false},
  };
  for (const FleetCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so each case's listeners close before the next case binds the same
    // addresses again.
    std::vector<net::TcpListener> listeners;
    model::Args args;
    for (size_t i = 0; i < c.listening.size(); ++i) {
      // Proxy i gets host 127.0.1.<i+1> and label P<i+1>, so "P3" in the expected names is index 2
      // of `listening`.
      const std::string host = "127.0.1." + std::to_string(i + 1);
      if (c.listening[i]) {
        auto l = net::TcpListener::Listen(host + ":5060");
        ASSERT_TRUE(l) << l.error().message;
        listeners.push_back(std::move(*l));
      }
      // Every proxy becomes a target whether or not it listens; only the listening ones can be
      // reached.
      args.CloudTargets.push_back(cloud("P" + std::to_string(i + 1), host, 5060));
    }
    // Endpoints of the same hosts on other ports are not part of the fleet.
    args.CloudTargets.push_back(cloud("TLS", "127.0.1.1", 5061));
    // Neither extra endpoint has a listener, so if the check counted them they would show up as
    // failing proxies in the counts checked below.
    args.CloudTargets.push_back(cloud("Starbridge", "127.0.1.1", 2160));

    // A 2 s per-proxy limit keeps a case short if a connect hangs instead of failing.
    model::Result r = cproxyConsistencyResult(net::Context(), args, 2s);
    EXPECT_EQ(r.CheckID, "sip_cproxy_consistency");
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(r.Summary, c.summary);
    EXPECT_EQ(r.Severity, "critical");
    EXPECT_EQ(r.Tags, (std::vector<std::string>{"sip", "cproxy", "outbound"}));
    EXPECT_EQ(r.Target, "");
    // The expected counts come from the case itself: "one blocked of four" gives n = 4, ok = 3 and
    // so 1 failing.
    const auto n = static_cast<int64_t>(c.listening.size());
    const auto ok = static_cast<int64_t>(std::count(c.listening.begin(), c.listening.end(), true));
    EXPECT_EQ(r.Evidence.at("total_cproxies_tested"), n);
    EXPECT_EQ(r.Evidence.at("reachable_cproxies"), ok);
    EXPECT_EQ(r.Evidence.at("failing_cproxies"), n - ok);
    EXPECT_EQ(r.Evidence.at("inconsistent_responses"), c.inconsistent);
    // The failing-name list appears only when at least one proxy failed.
    if (c.failing) {
      EXPECT_EQ(r.Evidence.at("failing_cproxy_names"), c.failing);
    } else {
      EXPECT_FALSE(r.Evidence.contains("failing_cproxy_names"));
    }
    // One entry per fleet proxy in target order; the TLS and Starbridge endpoints must not appear.
    const model::Value& maps = r.Evidence.at("cproxy_results");
    ASSERT_EQ(maps.size(), c.listening.size());
    for (size_t i = 0; i < c.listening.size(); ++i) {
      EXPECT_EQ(maps[i]["cproxy"], "P" + std::to_string(i + 1));
      EXPECT_EQ(maps[i]["host"], "127.0.1." + std::to_string(i + 1));
      EXPECT_EQ(maps[i]["status"], c.listening[i] ? "ok" : "unreachable");
      // Each entry carries exactly one of latency (when reachable) or error (when unreachable).
      EXPECT_EQ(maps[i].contains("tcp_latency_ms"), c.listening[i]);
      EXPECT_EQ(maps[i].contains("error"), !c.listening[i]);
    }
    // The remediation depends on the grade: a mixed fleet names all cproxy IPs, an all-blocked
    // fleet gets the firewall advice, and a pass has none.
    if (std::string(c.name) == "one blocked of four") {
      EXPECT_EQ(r.Remediation,
                "Open outbound TCP 5060 to ALL cproxy IPs in " + block +
                    ". The phone registered to a reachable cproxy so inbound calls work. "
                    "Outbound calls are load-balanced across ALL cproxies — calls that land on "
                    "blocked ones fail. CHI: 198.18.4.10/11, DFW: 198.18.4.12/13, LAS: "
                    "198.18.4.14/15.");
    } else if (std::string(c.name) == "all blocked") {
      EXPECT_EQ(r.Remediation, "Open outbound TCP 5060 to " + block +
                                   ". Check for firewall rule changes or ISP routing issues.");
    } else {
      EXPECT_EQ(r.Remediation, "");
    }
    EXPECT_EQ(r.Limitations, "");
    EXPECT_EQ(r.FollowUp, "");
  }
}

// A listener whose accept queue (backlog 0) is held full by one connection that is never
// accepted: the kernel drops further SYNs, so a connect completes only after a retransmitted
// SYN finds room, that is after the listener has accepted the first connection.
class LateListener {
 public:
  // Binds loopback port 0 so the kernel picks a free port, which getsockname reads back into `a`.
  // The filler's connect completes at once and occupies the queue's only slot until AcceptOne.
  LateListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The same length is input to bind and connect and in/out for getsockname.
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), len), 0);
    EXPECT_EQ(listen(fd_, 0), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port_ = ntohs(a.sin_port);
    filler_ = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(connect(filler_, reinterpret_cast<sockaddr*>(&a), len), 0);
  }
  // Closing the filler and then the listener releases both sockets, whether or not AcceptOne ran.
  ~LateListener() {
    close(filler_);
    close(fd_);
  }
  int port() const { return port_; }
  // Takes the held connection off the queue, making room for the next SYN.
  void AcceptOne() { close(accept(fd_, nullptr, nullptr)); }

 private:
  // The two descriptors stay -1 only until the constructor has run.
  int fd_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

TEST(CproxyTest, LateAcceptInsideTheLimitCountsAsReachable) {
  // `late` frees its queue after 1.5 s and `never` never does; the two dials run at the same time
  // so their waits overlap.
  LateListener late;
  LateListener never;
  // Declared after both listeners, so jthread's joining destructor runs before either listener
  // closes.
  std::jthread release([&late] {
    // At this point the connect to `late` is still waiting, so it can only complete on a SYN
    // retransmitted afterwards, well inside kCproxyTimeout.
    std::this_thread::sleep_for(1500ms);
    late.AcceptOne();
  });
  cproxyProbe reached, missed;
  // The unreachable dial gets a 2 s limit and runs on its own thread while the main thread dials
  // `late` with the full limit.
  std::jthread other(
      [&] { missed = dialTCPCproxy(net::Context(), cloud("N", "127.0.0.1", never.port()), 2s); });
  reached = dialTCPCproxy(net::Context(), cloud("L", "127.0.0.1", late.port()), kCproxyTimeout);
  // Joined here so `missed` is complete before it is read.
  other.join();

  // The streamed message is evaluated only when the check fails, which is when `error` is set.
  EXPECT_TRUE(reached.ok) << reached.error->message;
  EXPECT_GE(reached.latency_ms, 1400);  // it did wait for the late accept
  EXPECT_EQ(reached.label, "L");
  EXPECT_FALSE(missed.ok);
  ASSERT_TRUE(missed.error);
  // The error message names the address it tried.
  EXPECT_THAT(missed.error->message, HasSubstr("connect 127.0.0.1:"));
  EXPECT_GE(missed.latency_ms, 1900);
  // A failure between 1.9 s and 4 s shows that the 2 s limit ended the attempt.
  EXPECT_LT(missed.latency_ms, 4000);  // the limit ends it, not the kernel's retries
}

TEST(CproxyTest, CancelledContextFailsEveryProxy) {
  net::Canceller cancel;
  // Cancelled before either dial, so both probes must fail whatever listens on port 9.
  cancel.Cancel();
  std::vector<cproxyProbe> probes = {
      dialTCPCproxy(cancel.context(), cloud("A", "127.0.0.1", 9), 1s),
      dialTCPCproxy(cancel.context(), cloud("B", "127.0.0.1", 9), 1s)};
  // Two probes are the fewest buildCproxyResult grades; both failed, so the fleet fails with 2
  // failing.
  model::Result r = buildCproxyResult(probes);
  EXPECT_EQ(r.Status, "fail");
  EXPECT_EQ(r.Evidence.at("failing_cproxies"), 2);
}

}  // namespace
}  // namespace corvane::checks
