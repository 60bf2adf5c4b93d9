// Writing and reading a scan of 100 results with evidence, as the store and upload do.
#include <benchmark/benchmark.h>

#include "model/json.h"
#include "model/scan_fixture.h"

namespace corvane::model {
namespace {

void BM_WriteScan100(benchmark::State& state) {
  ScanResult scan = LargeScanFixture(100);
  for (auto _ : state) benchmark::DoNotOptimize(WriteScanResult(scan));
}
BENCHMARK(BM_WriteScan100)->Unit(benchmark::kMicrosecond);

void BM_ReadScan100(benchmark::State& state) {
  std::string text = WriteScanResult(LargeScanFixture(100));
  for (auto _ : state) benchmark::DoNotOptimize(ReadScanResult(text));
}
BENCHMARK(BM_ReadScan100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane::model
