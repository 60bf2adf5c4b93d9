/*
 * Tests for the latency check. The grading tests feed fixed samples into gradeLatency and compare
 * the statistics, the evidence types and the status chosen by the threshold rules. The sampling
 * tests dial a loopback listener to check attempt counting and stopping when the context ends. The
 * check tests cover latencyResult and Latency::Run: unreachable and malformed targets, protocol
 * filtering and cancellation.
 */
#include "checks/latency.h"

#include <gtest/gtest.h>

#include "net/tcp.h"

namespace corvane::checks {
namespace {

using namespace std::chrono_literals;
using model::Thresholds;

// The fixed address only shows up in the summary of a result with no samples.
model::Result Graded(const LatencySamples& measured, const Thresholds& t) {
  model::Result r;
  gradeLatency(measured, t, "10.0.0.1:5060", r);
  return r;
}

TEST(LatencyGradeTest, StatisticsAndRoundedEvidence) {
  // Five samples out of five attempts, with every threshold at 0 and so off.
  model::Result r = Graded({{10, 12, 14, 10, 14}, 5}, {});
  EXPECT_EQ(r.Status, "pass");
  // The summary prints the jitter of 1.6 as 2 ({:.0f}), while the evidence keeps 1.6.
  EXPECT_EQ(r.Summary, "Latency 12ms, jitter 2ms, loss 0.0%");
  const model::Evidence want{
      {"samples", int64_t{5}},  {"probes_attempted", int64_t{5}}, {"latency_mean_ms", 12.0},
      {"latency_min_ms", 10.0}, {"latency_max_ms", 14.0},         {"jitter_ms", 1.6},
      {"packet_loss_pct", 0.0}, {"method", "tcp_multi_probe"},
  };
  // The whole object is compared, so any extra key, including a threshold key, fails the test.
  EXPECT_EQ(r.Evidence, want);  // no threshold keys when every threshold is 0
  for (const char* key :
       {"latency_mean_ms", "latency_min_ms", "latency_max_ms", "jitter_ms", "packet_loss_pct"}) {
    // These stay floats even when the value is whole, as with a mean of 12.0.
    EXPECT_TRUE(r.Evidence.at(key).is_number_float()) << key;
  }
  for (const char* key : {"samples", "probes_attempted"}) {
    EXPECT_TRUE(r.Evidence.at(key).is_number_integer()) << key;
  }
}

TEST(LatencyGradeTest, OneSampleOfFive) {
  // One success of five: min, max and mean are all 37, jitter is 0 and loss is 4/5 = 80%.
  model::Result r = Graded({{37}, 5}, {});
  EXPECT_EQ(r.Evidence.at("latency_mean_ms"), 37.0);
  EXPECT_EQ(r.Evidence.at("latency_min_ms"), 37.0);
  EXPECT_EQ(r.Evidence.at("latency_max_ms"), 37.0);
  EXPECT_EQ(r.Evidence.at("jitter_ms"), 0.0);
  EXPECT_EQ(r.Evidence.at("packet_loss_pct"), 80.0);
  EXPECT_EQ(r.Summary, "Latency 37ms, jitter 0ms, loss 80.0%");
}

TEST(LatencyGradeTest, RulesInOrderFailBeforeWarn) {
  struct Case {
    const char* name;
    LatencySamples measured;
    Thresholds t;
    const char* status;
    const char* summary;
  };
  // Traces: {200,200} of 5 gives 60% loss, which reaches the fail loss rule before the warn
  // latency rule (mean 200 ≥ 150) is tried. {100,300} has mean 200 and deviations 100,100, so
  // jitter is 100: fail latency comes first, and without it fail jitter beats warn latency.
  // {20,20,20,20} of 5 is 20% loss: it stays under the fail threshold of 25 and reaches the warn
  // threshold of 20.
  const Case cases[] = {
      {"mean equal to warn",
       {{10, 12, 14, 10, 14}, 5},
       {.LatencyWarnMS = 12},
       "warn",
       "Latency 12ms exceeds warning threshold 12ms"},
      {"mean below warn",
       {{10, 12, 14, 10, 14}, 5},
       {.LatencyWarnMS = 13},
       "pass",
       "Latency 12ms, jitter 2ms, loss 0.0%"},
      {"warn latency loses to fail loss",
       {{200, 200}, 5},
       {.LatencyWarnMS = 150, .PacketLossFailPct = 50},
       "fail",
       "Packet loss 60.0% exceeds fail threshold 50.0%"},
      {"fail latency before fail jitter",
       {{100, 300}, 2},
       {.LatencyFailMS = 150, .JitterFailMS = 30},
       "fail",
       "Latency 200ms exceeds fail threshold 150ms"},
      {"fail jitter before warn latency",
       {{100, 300}, 2},
       {.LatencyWarnMS = 150, .JitterFailMS = 30},
       "fail",
       "Jitter 100ms exceeds fail threshold 30ms"},
      {"warn loss",
       {{20, 20, 20, 20}, 5},
       {.PacketLossWarnPct = 20, .PacketLossFailPct = 25},
       "warn",
       "Packet loss 20.0% exceeds warning threshold 20.0%"},
      {"warn jitter",
       {{10, 12, 14, 10, 14}, 5},
       {.JitterWarnMS = 1},
       "warn",
       "Jitter 2ms exceeds warning threshold 1ms"},
      {"negative thresholds are off",
       {{10, 12, 14, 10, 14}, 5},
       {.LatencyWarnMS = -1, .LatencyFailMS = -5, .PacketLossFailPct = -1},
       "pass",
       "Latency 12ms, jitter 2ms, loss 0.0%"},
      // 1.6 rounds to 2 in the text, but the verdict compares the unrounded jitter.
      {"unrounded jitter below threshold",
       {{10, 12, 14, 10, 14}, 5},
       {.JitterWarnMS = 2},
       "pass",
       "Latency 12ms, jitter 2ms, loss 0.0%"},
  };
  for (const Case& c : cases) {
    model::Result r = Graded(c.measured, c.t);
    EXPECT_EQ(r.Status, c.status) << c.name;
    EXPECT_EQ(r.Summary, c.summary) << c.name;
  }
}

TEST(LatencyGradeTest, ThresholdKeysOnlyWhenSwitchedOn) {
  // A mix of thresholds that are on and off, to see which evidence keys appear.
  Thresholds t{.LatencyWarnMS = 100,
               .LatencyFailMS = 0,
               .JitterWarnMS = 0,
               .JitterFailMS = 50,
               .PacketLossWarnPct = 1.5,
               .PacketLossFailPct = 0};
  // One sample of one attempt gives 10 ms, 0 jitter and 0% loss, which reaches none of the
  // thresholds; only the keys matter here.
  model::Result r = Graded({{10}, 1}, t);
  EXPECT_EQ(r.Evidence.at("threshold_latency_warn_ms"), int64_t{100});
  EXPECT_TRUE(r.Evidence.at("threshold_latency_warn_ms").is_number_integer());
  EXPECT_EQ(r.Evidence.at("threshold_jitter_fail_ms"), int64_t{50});
  // The loss threshold is a double, so its key is a float even when the number is whole.
  EXPECT_TRUE(r.Evidence.at("threshold_packet_loss_warn_pct").is_number_float());
  EXPECT_EQ(r.Evidence.at("threshold_packet_loss_warn_pct"), 1.5);
  for (const char* off : {"threshold_latency_fail_ms", "threshold_jitter_warn_ms",
                          "threshold_packet_loss_fail_pct"}) {
    EXPECT_FALSE(r.Evidence.contains(off)) << off;
  }
}

TEST(LatencyGradeTest, NoSampleIsAnErrorWithoutEvidence) {
  // No sample in five attempts is an error even with a threshold on.
  model::Result r = Graded({{}, 5}, {.LatencyWarnMS = 10});
  EXPECT_EQ(r.Status, "error");
  EXPECT_EQ(r.Summary, "Could not reach 10.0.0.1:5060 for latency measurement");
  EXPECT_TRUE(r.Evidence.empty());
}

TEST(LatencyGradeTest, MinMaxLeavesItsInputAlone) {
  std::vector<int64_t> samples{14, 10, 12};
  EXPECT_EQ(minMax(samples), (std::pair<int64_t, int64_t>{10, 14}));
  // The input keeps its order after minMax.
  EXPECT_EQ(samples, (std::vector<int64_t>{14, 10, 12}));
}

TEST(LatencySamplingTest, FiveConnectsToAListeningPort) {
  // Port 0 lets the system pick a free port; Address() and Port() report the one chosen.
  auto listener = net::TcpListener::Listen("127.0.0.1:0");
  ASSERT_TRUE(listener);
  // A 1 ms interval keeps the test short; connects can complete before Accept is called, which is
  // why the accepts come afterwards.
  LatencySamples s = collectSamples(net::Context(), listener->Address(), 1ms);
  EXPECT_EQ(s.attempted, 5);
  EXPECT_EQ(s.samples.size(), 5u);
  // Five accepts confirm that each counted connect actually reached the listener.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(listener->Accept(net::Context().WithTimeout(5s)));
}

TEST(LatencySamplingTest, ContextEndingInAPauseStopsAtOnce) {
  auto listener = net::TcpListener::Listen("127.0.0.1:0");
  ASSERT_TRUE(listener);
  // Ends during the second pause: two attempts made, the third never counted.
  net::Context ctx = net::Context().WithTimeout(300ms);
  auto start = net::Clock::now();
  LatencySamples s = collectSamples(ctx, listener->Address(), 200ms);
  // Connects at 0 and about 200 ms; the second pause is cut off at 300 ms, so the third attempt is
  // never counted.
  EXPECT_EQ(s.attempted, 2);
  EXPECT_EQ(s.samples.size(), 2u);
  // The loose bound only catches a hang.
  EXPECT_LT(net::Clock::now() - start, 5s);
}

TEST(LatencyCheckTest, UnreachableTargetIsAnError) {
  // The listener is a temporary dropped at the end of this statement; the test keeps only its port
  // number, with no listener of its own on it.
  const int64_t closed = net::TcpListener::Listen("127.0.0.1:0")->Port();
  // The 1 ms interval keeps five refused connects quick.
  model::Result r = latencyResult(
      net::Context(), {.LatencyWarnMS = 10},
      {.Label = "PBX", .Host = "127.0.0.1", .Port = closed, .Protocol = "tcp", .Required = true},
      1ms);
  EXPECT_EQ(r.CheckID, "latency");
  EXPECT_EQ(r.CheckName, "Latency and Jitter");
  EXPECT_EQ(r.Status, "error");
  EXPECT_EQ(r.Severity, "high");
  EXPECT_EQ(r.Summary,
            "Could not reach 127.0.0.1:" + std::to_string(closed) + " for latency measurement");
  EXPECT_TRUE(r.Evidence.empty());
  EXPECT_EQ(r.Limitations,
            "TCP connect time is a proxy for path latency. True RTP latency requires a UDP probe.");
  EXPECT_EQ(r.Tags, (std::vector<std::string>{"latency", "jitter", "packet_loss"}));
  EXPECT_EQ(r.TargetLabel, "PBX");
}

TEST(LatencyCheckTest, MeasuresSipTcpAndHttpsTargetsInOrder) {
  auto listener = net::TcpListener::Listen("127.0.0.1:0");
  ASSERT_TRUE(listener);
  std::vector<model::Target> targets;
  // "udp" and the upper-case "TCP" are filtered out, and the remaining results keep their target
  // order.
  for (const char* protocol : {"udp", "https", "TCP", "sip", "tcp"}) {
    targets.push_back(
        {.Label = protocol, .Host = "127.0.0.1", .Port = listener->Port(), .Protocol = protocol});
  }
  model::Args args{
      .Targets = targets,
      .CloudTargets = {{.Label = "cloud", .Host = "127.0.0.1", .Port = 1, .Protocol = "tcp"}}};
  auto results = Latency().Run(net::Context(), args);
  ASSERT_EQ(results.size(), 3u);
  const char* want[] = {"https", "sip", "tcp"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i].TargetLabel, want[i]);
    EXPECT_EQ(results[i].Target, listener->Address());
    EXPECT_EQ(results[i].Status, "pass") << results[i].Summary;
    EXPECT_EQ(results[i].Evidence.at("samples"), int64_t{5});
    // Five connects have four 100 ms pauses between them, so each target takes at least 400 ms.
    EXPECT_GE(results[i].DurationMS, 400);  // four pauses of 100 ms
  }
}

TEST(LatencyCheckTest, CancelledContextMakesNoAttempt) {
  auto listener = net::TcpListener::Listen("127.0.0.1:0");
  ASSERT_TRUE(listener);
  net::Canceller canceller;
  canceller.Cancel();
  // A cancelled context still yields one result per matching target, as an error without evidence.
  auto results = Latency().Run(
      canceller.context(),
      {.Targets = {{.Host = "127.0.0.1", .Port = listener->Port(), .Protocol = "tcp"}}});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Status, "error");
  EXPECT_TRUE(results[0].Evidence.empty());
  // Nothing dialed the listener, so the accept times out.
  EXPECT_FALSE(listener->Accept(net::Context().WithTimeout(20ms)));
  // The same cancelled context makes collectSamples report zero attempts.
  EXPECT_EQ(collectSamples(canceller.context(), listener->Address()).attempted, 0);
}

TEST(LatencyCheckTest, BadInputDoesNotHang) {
  // An empty host, an unbracketed IPv6 host and an out-of-range port must each end as an error
  // result and not hang.
  for (const model::Target& t :
       {model::Target{.Host = "", .Port = 5060, .Protocol = "sip"},
        model::Target{.Host = "::1", .Port = 5060, .Protocol = "sip"},
        model::Target{.Host = "127.0.0.1", .Port = 65536, .Protocol = "tcp"}}) {
    model::Result r = latencyResult(net::Context(), {}, t, 1ms);
    EXPECT_EQ(r.Status, "error") << r.Target;
  }
}

}  // namespace
}  // namespace corvane::checks
