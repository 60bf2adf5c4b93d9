// The cloud check over 25 loopback HTTPS endpoints that each answer after a fixed delay d.
// With at most 10 probes in flight the run takes three waves, so about 3 d; the counter
// "ratio_to_3d" reports how close it comes.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "checks/cloud.h"
#include "tests/net_peers/https_peer.h"
#include "tests/net_peers/test_pki.h"

namespace corvane::checks {
namespace {

void BM_CloudWaves(benchmark::State& state) {
  const auto delay = std::chrono::milliseconds(state.range(0));
  net_peers::TestPki pki;
  net_peers::HttpsPeer peer(pki, {.delay = delay, .threads = 32});
  std::vector<model::Target> endpoints;
  for (int i = 0; i < 25; ++i) {
    endpoints.push_back({.Label = "ep" + std::to_string(i),
                         .Host = "127.0.0.1",
                         .Port = peer.port(),
                         .Protocol = "https"});
  }
  const CloudOptions options{.http = {.extra_ca_file = pki.ca_cert()}};
  double total_seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto results = probeCloud(net::Context(), endpoints, options);
    total_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(results);
    auto failed = std::find_if(results.begin(), results.end(),
                               [](const model::Result& r) { return r.Status != "pass"; });
    if (results.size() != endpoints.size() || failed != results.end()) {
      state.SkipWithError("a probe did not pass");
      break;
    }
  }
  const double three_d = 3 * std::chrono::duration<double>(delay).count();
  state.counters["ratio_to_3d"] = total_seconds / static_cast<double>(state.iterations()) / three_d;
  state.counters["max_in_flight"] = peer.max_in_flight();
}

BENCHMARK(BM_CloudWaves)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace corvane::checks
