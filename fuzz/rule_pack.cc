// libFuzzer target: A diagnostic rule pack, parsed, validated and evaluated over a full scan.
#include <cstdint>
#include <string_view>

#include "model/scan_fixture.h"
#include "rules/evaluation.h"
#include "rules/rule_pack_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  static const model::ScanResult scan = model::FullScanFixture();
  auto pack = rules::parseDiagnosticRulePack(
      std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.yaml");
  if (!pack) return 0;
  (void)rules::EvaluateDiagnosticRulePacks(scan.ScanID, {*pack}, *scan.Results, scan.ScanContext);
  return 0;
}
