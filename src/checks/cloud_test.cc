/*
 * Runs the cloud check against loopback peers: an HTTPS peer whose certificate comes from a
 * per-fixture test PKI, and local TCP listeners. The tests fix the result shape (status, severity
 * from Required, tags, evidence keys and summary text). They also cover the exact protocol filter,
 * endpoint order under the limit of ten probes at once, the error result for requests that fail
 * validation, and a context cancelled before the run starts.
 */
#include "checks/cloud.h"

#include <gtest/gtest.h>

#include "net/tcp.h"
#include "tests/net_peers/https_peer.h"
#include "tests/net_peers/test_pki.h"

namespace corvane::checks {
namespace {

using namespace std::chrono_literals;
using model::Target;
using net_peers::HttpsPeer;
using net_peers::TestPki;

class CloudTest : public ::testing::Test {
 protected:
  // Adds the fixture's CA to the client's trust roots; a check built without it finds the peer's
  // certificate untrusted.
  CloudOptions Trusting() const { return {.http = {.extra_ca_file = pki_.ca_cert()}}; }
  TestPki pki_;
};

// The check ignores the target's Tags ("cloud") and sets its own.
Target HttpsTarget(const std::string& label, const HttpsPeer& peer, bool required = false) {
  return {.Label = label,
          .Host = "127.0.0.1",
          .Port = peer.port(),
          .Protocol = "https",
          .Required = required,
          .Tags = {"cloud"}};
}

TEST_F(CloudTest, AnyHttpsAnswerPassesWithItsCode) {
  // 500 and 404 still pass because any response proves reachability; 302 also checks, through the
  // request count below, that no redirect is followed.
  for (int status : {200, 404, 500, 302}) {
    HttpsPeer peer(pki_, {.status = status});
    auto results = CloudReachability(Trusting())
                       .Run(net::Context(), {.CloudTargets = {HttpsTarget("Portal", peer, true)}});
    ASSERT_EQ(results.size(), 1u);
    const model::Result& r = results[0];
    EXPECT_EQ(r.CheckID, "cloud_reachability");
    EXPECT_EQ(r.CheckName, "VoIP Cloud Reachability");
    EXPECT_EQ(r.Status, "pass") << r.Summary;
    EXPECT_EQ(r.Severity, "critical");
    EXPECT_EQ(r.Certainty, "VERIFIED");
    EXPECT_EQ(r.Target, "https://127.0.0.1:" + std::to_string(peer.port()));
    EXPECT_EQ(r.Tags, (std::vector<std::string>{"cloud", "https"}));
    ASSERT_TRUE(r.Evidence.at("status_code").is_number_integer());
    EXPECT_EQ(r.Evidence.at("status_code").get<int64_t>(), status);
    EXPECT_EQ(r.Evidence.at("connected"), true);
    ASSERT_TRUE(r.Evidence.at("latency_ms").is_number_integer());
    // latency_ms and DurationMS come from the same elapsed value, so they must match exactly.
    EXPECT_EQ(r.Evidence.at("latency_ms").get<int64_t>(), r.DurationMS);
    EXPECT_EQ(r.Evidence.size(), 3u);
    EXPECT_EQ(r.Summary, "Portal reachable (HTTP " + std::to_string(status) + ") in " +
                             std::to_string(r.DurationMS) + "ms");
    EXPECT_EQ(peer.requests(), 1);  // a 302 is not followed
  }
}

TEST_F(CloudTest, UntrustedCertificateFails) {
  HttpsPeer peer(pki_);
  auto results =
      CloudReachability().Run(net::Context(), {.CloudTargets = {HttpsTarget("Portal", peer)}});
  ASSERT_EQ(results.size(), 1u);
  const model::Result& r = results[0];
  EXPECT_EQ(r.Status, "fail");
  EXPECT_EQ(r.Severity, "high");
  const std::string error = r.Evidence.at("error").get<std::string>();
  // The client's error text starts with the method and URL, and the summary repeats it word for
  // word after the label.
  EXPECT_TRUE(error.starts_with("HEAD " + r.Target + ": ")) << error;
  EXPECT_NE(error.find("certificate"), std::string::npos) << error;
  EXPECT_EQ(r.Evidence.at("connected"), false);
  EXPECT_EQ(r.Evidence.at("unreachable_targets"), nlohmann::json::array({r.Target}));
  EXPECT_EQ(r.Summary, "Portal unreachable: " + error);
}

TEST_F(CloudTest, TcpEndpointsByLabel) {
  auto listener = net::TcpListener::Listen("127.0.0.1:0");
  ASSERT_TRUE(listener);
  // The second listener is a temporary destroyed at the end of this statement, so its port is left
  // closed and the dial is refused.
  const int64_t closed = net::TcpListener::Listen("127.0.0.1:0")->Port();
  model::Args args{
      .CloudTargets = {
          {.Label = "Starbridge",
           .Host = "127.0.0.1",
           .Port = closed,
           .Protocol = "tcp",
           .Required = true,
           .Tags = {"cloud", "x"}},
          {.Label = "Media", .Host = "127.0.0.1", .Port = 3478, .Protocol = "udp"},
          {.Label = "SBC", .Host = "127.0.0.1", .Port = listener->Port(), .Protocol = "sip"},
      }};
  auto results = CloudReachability().Run(net::Context(), args);
  ASSERT_EQ(results.size(), 2u);

  const model::Result& down = results[0];
  const std::string down_target = "127.0.0.1:" + std::to_string(closed);
  EXPECT_EQ(down.Target, down_target);
  EXPECT_EQ(down.Status, "fail");
  // Required=true raises the failed probe to critical, and the target's own tags "cloud","x" are
  // replaced by "cloud","tcp".
  EXPECT_EQ(down.Severity, "critical");
  EXPECT_EQ(down.Tags, (std::vector<std::string>{"cloud", "tcp"}));
  EXPECT_EQ(down.Evidence.at("error"), "connect " + down_target + ": Connection refused");
  EXPECT_EQ(down.Summary,
            "Starbridge unreachable: connect " + down_target + ": Connection refused");
  EXPECT_EQ(down.Evidence.at("unreachable_targets"), nlohmann::json::array({down_target}));
  EXPECT_EQ(down.Evidence.size(), 3u);

  const model::Result& up = results[1];
  EXPECT_EQ(up.TargetLabel, "SBC");
  EXPECT_EQ(up.Status, "pass");
  // Not required, so the pass carries severity high.
  EXPECT_EQ(up.Severity, "high");
  EXPECT_EQ(up.Tags, (std::vector<std::string>{"cloud", "tcp"}));
  const int64_t latency = up.Evidence.at("latency_ms").get<int64_t>();
  EXPECT_EQ(up.Summary, "SBC reachable in " + std::to_string(latency) + "ms");
  // Only a failure lists unreachable_targets.
  EXPECT_FALSE(up.Evidence.contains("unreachable_targets"));
}

TEST_F(CloudTest, ManyEndpointsKeepTheirOrderWithTenInFlight) {
  // Each answer is delayed 150ms and the peer has 32 threads, so the number in flight is capped by
  // the check's limit of 10, not by the peer.
  HttpsPeer peer(pki_, {.delay = 150ms, .threads = 32});
  std::vector<Target> endpoints;
  for (int i = 0; i < 25; ++i) endpoints.push_back(HttpsTarget("ep" + std::to_string(i), peer));
  // A "udp" endpoint and an upper-case "HTTPS" one are inserted; both are skipped, so the 25
  // results must still line up with ep0..ep24.
  endpoints.insert(endpoints.begin() + 7,
                   Target{.Label = "udp", .Host = "127.0.0.1", .Port = 1, .Protocol = "udp"});
  endpoints.insert(endpoints.begin() + 12,
                   Target{.Label = "upper", .Host = "127.0.0.1", .Port = 1, .Protocol = "HTTPS"});
  auto results = CloudReachability(Trusting()).Run(net::Context(), {.CloudTargets = endpoints});
  ASSERT_EQ(results.size(), 25u);
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(results[i].TargetLabel, "ep" + std::to_string(i));
    EXPECT_EQ(results[i].Status, "pass") << results[i].Summary;
  }
  EXPECT_EQ(peer.requests(), 25);
  EXPECT_LE(peer.max_in_flight(), 10);
  EXPECT_GE(peer.max_in_flight(), 2);  // the probes did run side by side
}

TEST_F(CloudTest, UnbuildableRequestIsAnError) {
  // Three ways to fail validation: an unbracketed IPv6 host, a port above 65535, and a host
  // containing a space.
  for (const Target& t :
       {Target{.Label = "v6", .Host = "::1", .Port = 443, .Protocol = "https"},
        Target{.Label = "port",
        .Host = "127.0.0.1",
        .Port = 70000,
        .Protocol = "https",
        .Required = true},
        Target{.Label = "space", .Host = "a b", .Port = 443, .Protocol = "https"}}) {
    // A default client is enough because validation fails before any request is sent.
    model::Result r = cloudHTTPSResult(net::Context(), t, net::HttpClient());
    EXPECT_EQ(r.Status, "error") << t.Label;
    // Severity stays high even for the Required target, because the error base ignores Required.
    EXPECT_EQ(r.Severity, "high");
    EXPECT_EQ(r.Certainty, "");
    EXPECT_EQ(r.Mode, "standard");
    EXPECT_EQ(r.Verification, "local");
    EXPECT_EQ(r.Target, t.Host + ":" + std::to_string(t.Port));
    EXPECT_EQ(r.TargetLabel, t.Label);
    EXPECT_TRUE(r.Summary.starts_with("build request: HEAD https://")) << r.Summary;
    EXPECT_TRUE(r.Evidence.empty());
    // Zero duration and no evidence, because cloudErrorResult sets neither.
    EXPECT_EQ(r.DurationMS, 0);
    EXPECT_EQ(r.Tags, std::vector<std::string>{"cloud"});
  }
}

TEST_F(CloudTest, EmptyHostAndCancelledContextFail) {
  // With no Host the dial fails instead of giving an error result, and the error shows the empty
  // host before the port.
  model::Result empty =
      cloudTCPResult(net::Context(), {.Label = "blank", .Port = 2160, .Protocol = "tcp"});
  EXPECT_EQ(empty.Status, "fail");
  EXPECT_EQ(empty.Evidence.at("error"), "connect :2160: missing host");

  HttpsPeer peer(pki_);
  net::Canceller canceller;
  // The context is cancelled before the run, so the HEAD fails with "context canceled" and the
  // peer sees no request.
  canceller.Cancel();
  auto results = CloudReachability(Trusting())
                     .Run(canceller.context(), {.CloudTargets = {HttpsTarget("Portal", peer)}});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Status, "fail");
  EXPECT_EQ(results[0].Evidence.at("error"), "HEAD " + results[0].Target + ": context canceled");
  EXPECT_EQ(peer.requests(), 0);
}

}  // namespace
}  // namespace corvane::checks
