// The topology of a scan with many targets: n configured targets and n cloud targets, each
// named by two results (one by host:port, one by label). Building it is linear in targets and
// results; the time per target should stay flat as n grows.
#include <benchmark/benchmark.h>

#include <string>

#include "topology/build_topology.h"

namespace corvane::topology {
namespace {

void BM_BuildTopology(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  model::ScanContext context;
  std::vector<model::Result> results;
  context.Targets.emplace();
  for (int i = 0; i < n; ++i) {
    const std::string host = "10." + std::to_string(i / 65536 % 256) + "." +
                             std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
    model::Target t{
        .Label = "Target " + std::to_string(i), .Host = host, .Port = 5060, .Protocol = "sip"};
    model::Target cloud{.Label = "Cloud " + std::to_string(i),
                        .Host = "c" + std::to_string(i) + ".example",
                        .Port = 443,
                        .Protocol = "https"};
    results.push_back({.CheckID = "tcp_port",
                       .Target = host + ":5060",
                       .Status = "pass",
                       .Summary = "connected"});
    results.push_back(
        {.CheckID = "latency", .TargetLabel = t.Label, .Status = "warn", .Summary = "slow"});
    results.push_back({.CheckID = "cloud",
                       .Target = "https://" + cloud.Host + ":443",
                       .Status = "pass",
                       .Summary = "reachable"});
    context.Targets->push_back(std::move(t));
    context.CloudTargets.push_back(std::move(cloud));
  }
  for (auto _ : state) {
    model::NetworkTopology topo = BuildTopology("crv_00000000", "pc", results, context, {});
    if (topo.Nodes->size() != static_cast<size_t>(2 * n + 2)) {
      state.SkipWithError("wrong node count");
      break;
    }
    benchmark::DoNotOptimize(topo);
  }
  state.SetComplexityN(n);
  state.counters["targets"] = 2.0 * n;
}
BENCHMARK(BM_BuildTopology)
    ->RangeMultiplier(4)
    ->Range(250, 16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace corvane::topology
