// Rule evaluation at scale: 1,000 rules of two conditions each over a scan of 100 results.
#include <benchmark/benchmark.h>

#include "rules/evaluation.h"

namespace corvane::rules {
namespace {

std::vector<model::Result> Results() {
  const char* checks[] = {"tcp_port", "dns", "latency", "sip_options", "udp_media_probe"};
  std::vector<model::Result> out;
  for (int i = 0; i < 100; ++i) {
    model::Result r;
    r.CheckID = checks[i % 5];
    r.Status = i % 7 == 0 ? "fail" : "pass";
    r.Target = "10.0.0." + std::to_string(i) + ":5060";
    r.Summary = "result " + std::to_string(i);
    r.DurationMS = i * 3;
    r.Tags = {"voip", "udp"};
    r.Evidence = {{"latency_ms", i},
                  {"jitter_ms", i * 0.25},
                  {"protocol", i % 2 ? "udp" : "tcp"},
                  {"alg_suspected", i % 11 == 0},
                  {"addresses", model::Value::array({"198.18.4.10", "198.18.4.11"})}};
    out.push_back(std::move(r));
  }
  return out;
}

struct Cond {
  const char* field;
  const char* op;
  model::Value value;
};

// Every operator family in rotation over facts of the scan. With `all_match` every condition
// holds, so every condition is tested and 1,000 findings (each copying the observed facts) are
// built: the worst case. Otherwise the second condition holds for one rule in ten, as
// signatures mostly stay silent on a scan.
std::vector<DiagnosticRulePack> Packs(bool all_match) {
  const std::vector<Cond> first = {
      {"result.latency.evidence.jitter_ms.max", ">=", 20},
      {"result.sip_options.evidence.protocol", "==", "udp"},
      {"result.dns.statuses", "in", model::Value::array({"fail", "error"})},
      {"result.udp_media_probe.evidence.addresses", "contains", "198.18.4"},
      {"result.tcp_port.summaries", "regex", "result [0-9]+5$"},
      {"result.check_ids", "!=", "vps_probe"},
  };
  const std::vector<Cond> second_true = {
      {"result.sip_options.evidence.alg_suspected", "==", true},
      {"result.latency.evidence.latency_ms", ">", 50},
      {"result.missing.statuses", "not_exists", nullptr},
      {"result.tcp_port.tags", "contains", "voip"},
  };
  const std::vector<Cond> second_false = {
      {"result.sip_options.evidence.protocol", "==", "tls"},
      {"result.latency.evidence.latency_ms", ">", 500},
      {"result.tcp_port.tags", "regex", "^sip$"},
  };
  DiagnosticRulePack pack{.ID = "bench", .Name = "Bench", .Version = "1"};
  for (int i = 0; i < 1000; ++i) {
    const Cond& a = first[i % first.size()];
    bool hit = all_match || i % 10 == 0;
    const Cond& b =
        hit ? second_true[i % second_true.size()] : second_false[i % second_false.size()];
    pack.Rules.push_back(DiagnosticRule{
        .ID = "rule_" + std::to_string(i),
        .Name = "Rule " + std::to_string(i),
        .Severity = "warning",
        .Conditions = {{a.field, a.op, a.value}, {b.field, b.op, b.value}},
        .Tags = {"bench", "passive"},
    });
  }
  return {pack};
}

void BM_Evaluate1000RulesOver100Results(benchmark::State& state) {
  const auto results = Results();
  const auto packs = Packs(state.range(0) != 0);
  model::ScanContext ctx;
  ctx.Metadata = {{"platform", "linux"}, {"mode", "standard"}};
  size_t findings = 0;
  for (auto _ : state) {
    auto out = EvaluateDiagnosticRulePacks("crv_bench", packs, results, ctx);
    findings = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_Evaluate1000RulesOver100Results)
    ->ArgName("all_match")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::rules
